// The map search band "Поиск объекта карты" in the main window's band container: a combo box in
// which the operator types part of a place name or an address, a drop-down list of the map
// objects the main program's map engine finds for it (message 208), and a button that centres
// the maps on the chosen object. The found object is then marked on every map with a text box
// of the flag library.
//
// Searching: from the third typed character on, the words of the loaded maps that the typed
// words begin are asked for; one word lists the objects of the typed text itself, several words
// list the objects of each word put before the typed text, merged into the list as it stands
// (entries no word brings back go), at most 150 answer texts in all.
// Choosing (a list entry, the button, or message 1034 to the band) locates the chosen
// text; a position found centres every map on it and is marked until the next typing.
//
// Everything runs on the main window's thread; the map engine's answer list is read at once,
// before the next request overwrites it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "flaginfo.h"
#include "kcombo.h"
#include "ktoolbar.h"

// Ids of the band's parts.
#define SEARCHBAND_COMBO 1000
#define SEARCHBAND_BUTTON 40001
#define SEARCHBAND_COMBO_ITEM 40002
// Sent to the band from elsewhere: choose what the combo box holds, as its button does.
#define SEARCHBAND_CHOOSE (WM_USER + 10)
// The band's timer that puts the caret at the end of the text after a choice.
#define SEARCHBAND_CARET_TIMER 1
// The list takes no more answer texts than this from one typing.
#define SEARCHBAND_MAX_TEXTS 150

// The combo box: the caret goes to the end of its text on focus and after the text is set, the
// cursor over it (also while its list opens) is the arrow.
class EditSerch : public KComboBox {
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The text, cut to size - 1 characters.
    std::string Text() const;
    void SetText(const std::string& text);
    void CaretToEnd();
};

class ToolBarSearchDev : public KToolBar {
public:
    ToolBarSearchDev();
    ~ToolBarSearchDev() override;

    // Builds the band in the container of the main window (its child 3004), the combo box
    // filled from the history file "placefind.cmb" and the button's image "imgs\srchadr.bmp"
    // of the plug-in's folder; answers the container's band count, 0 when the band or its
    // button could not be made. An earlier band goes first.
    int Build(HINSTANCE instance, HWND main, const std::string& pluginFolder);
    void Destroy();

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The typed text changed (CBN_EDITCHANGE).
    void OnTyping();
    // A choice (CBN_SELENDOK, the button, SEARCHBAND_CHOOSE).
    void OnChoose();
    // The found object's mark on one map picture (the host's PPreDrawMap arguments), drawn with
    // the flag library's text box; nothing without it. 1 when drawn.
    int Mark(PFN_DrawInfoFlag draw, HDC dc, int width, int height, float lat1, float lon1, float lat2, float lon2);

    bool Found() const { return m_lat != 0 || m_lon != 0; }
    float FoundLat() const { return m_lat; }
    float FoundLon() const { return m_lon; }
    const char* FoundText() const { return m_text; }

    EditSerch edit;

private:
    // One request to the map engine (message 208); the answer texts copied. false when it found
    // nothing.
    bool Ask(int mode, const std::string& text, std::vector<std::string>* texts, float* lat = 0, float* lon = 0);
    // The texts of the list's entries, in their order.
    std::vector<std::string> Entries() const;
    void ListOne(const std::string& typed);
    void ListMerged(const std::string& typed, const std::vector<std::string>& words);
    void Forget();

    HFONT m_font;
    float m_lat;
    float m_lon;
    char m_text[256];
};
