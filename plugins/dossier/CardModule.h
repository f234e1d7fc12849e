// What the card dialogs need of the module that holds them: its instance (the dialog templates
// and texts), its settings file (dossier.ini beside it) and its texts through "helpstr.txt".
#pragma once

#include <windows.h>

// Sets the module (null: the program itself) and its settings file (null: dossier.ini in the
// module's folder).
void SetCardModule(HINSTANCE instance, const char* iniFile);
HINSTANCE CardInstance();
const char* CardIniFile();
// The text of a string id (helpstr.txt first); empty when there is none.
void CardText(UINT id, char* out, int size);

class KListView;
// Column widths for a list whose layout the settings file does not hold yet (the user's own
// widths, once saved, are kept).
void DefaultColumnWidths(KListView& list, const char* section, const int* widths, int count);

// The user record of message 800 (the module's copy) and whether one has arrived; before any
// arrives every right is taken as granted.
void SetCardUser(const void* record, unsigned size);
bool CardUserKnown();
// Right 4, to see and edit object cards.
bool CardRightGranted();
