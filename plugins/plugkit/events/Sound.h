// The one way the events plug-in makes a sound: looped alarm sounds and the preview of a chosen
// file. The seam lets a run without an audio device (and the tests) record instead of play.
#pragma once

#include <windows.h>

class SoundSeam {
public:
    virtual ~SoundSeam() {}
    // Plays the file looped and asynchronously until Stop.
    virtual void PlayLoop(const char* path) = 0;
    virtual void Stop() = 0;
};

// The seam in use (never null: the system's player unless a test set another).
SoundSeam* Sounds();
// Sets the seam; null brings the system's player back.
void SetSounds(SoundSeam* seam);

// The sound file of an event: name is the file name the server sent (at most 23 characters),
// accepted only as a plain file name (no folder part, no drive, no "..") of a file inside
// folder that opens for reading; otherwise "action.wav" of folder. out takes MAX_PATH.
void ResolveSound(const char* folder, const char* name, char* out, size_t size);
