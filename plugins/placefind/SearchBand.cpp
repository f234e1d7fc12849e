/*
 * Runs a toolbar band in which a place on the map is typed or picked and then found. Text typed
 * into the combo box goes to the plugins as a search request, and the texts they answer with
 * become its drop-down list. Choosing an entry, or pressing the band's button, sends a second kind
 * of request for a position, which is kept and passed on to centre the maps. Mark later draws a
 * flag at that kept position, so typing, choosing and drawing share one latitude, longitude and
 * text. Build has to succeed before there is a combo box to search from.
 */
#include "SearchBand.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <set>

#include "HostCalls.h"
#include "MainBand.h"
#include "ZorbHelpers.h"
#include "mapsearch.h"
#include "plugin.h"
#include "projection.h"

namespace {

const char kTitle[] = "Поиск объекта карты";
const char kTooltip[] = "Центрировать карту";
const char kHistoryFile[] = "placefind.cmb";
const char kImage[] = "imgs\\srchadr.bmp";
const DWORD kComboStyle = 0x40300542;
const int kComboWidth = 300;
const int kComboHeight = 500;  // with the list part

// The text of list entry i of a combo box, cut to 255 characters.
std::string ItemText(HWND combo, int i)
{
    char text[256] = "";
    LRESULT n = SendMessageA(combo, CB_GETLBTEXTLEN, (WPARAM)i, 0);
    if (n == CB_ERR)
        return std::string();
    // The reported length leaves out the closing zero: 255 characters just fit the buffer, while
    // 256 take the longer way below, because CB_GETLBTEXT itself has no size limit.
    if (n < (LRESULT)sizeof text) {
        SendMessageA(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        return text;
    }
    std::string longer((size_t)n + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)&longer[0]);
    longer.resize(strlen(longer.c_str()));
    return longer.substr(0, 255);
}

// The history file's lines, each cut at its first CR or LF and to 255 characters; empty lines
// are left out.
void FillFromHistory(HWND combo, const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::string line;
    int c;
    do {
        c = fgetc(f);
        // The end of the file falls through to the line handling like a newline does, so a last
        // line without a newline is still added.
        if (c != EOF && c != '\n') {
            // What exceeds 1024 characters is read and dropped up to the next newline, so one
            // endless line cannot fill the memory.
            if (line.size() < 1024)
                line += (char)c;
            continue;
        }
        line.resize(strcspn(line.c_str(), "\r"));
        if (line.size() > 255)
            line.resize(255);
        if (!line.empty())
            SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)line.c_str());
        line.clear();
    } while (c != EOF);
    fclose(f);
}

HCURSOR Arrow() { return LoadCursor(nullptr, IDC_ARROW); }

// A bulk change of the combo box's list: drawing is off (the combo box passes that on to its
// drop-down list) until the scope ends, then both are drawn once.
class ListFill {
public:
    explicit ListFill(HWND combo) : m_combo(combo) { SendMessageA(m_combo, WM_SETREDRAW, FALSE, 0); }
    ~ListFill()
    {
        SendMessageA(m_combo, WM_SETREDRAW, TRUE, 0);
        COMBOBOXINFO info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        if (GetComboBoxInfo(m_combo, &info) && info.hwndList)
            InvalidateRect(info.hwndList, nullptr, TRUE);
        InvalidateRect(m_combo, nullptr, TRUE);
    }
    ListFill(const ListFill&) = delete;
    ListFill& operator=(const ListFill&) = delete;

private:
    HWND m_combo;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The combo box

LRESULT EditSerch::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
    case WM_SETTEXT: {
        // The base class goes first: taking the focus or a new text moves the selection, so the
        // caret can only be placed afterwards.
        LRESULT r = KComboBox::WndProc(message, wParam, lParam);
        CaretToEnd();
        return r;
    }
    case WM_SETCURSOR:
        SetCursor(Arrow());
        return TRUE;
    case CB_SHOWDROPDOWN:
        KComboBox::WndProc(message, wParam, lParam);
        SetCursor(Arrow());
        return 0;
    }
    return KComboBox::WndProc(message, wParam, lParam);
}

std::string EditSerch::Text() const
{
    char text[256] = "";
    if (m_hWnd)
        GetWindowTextA(m_hWnd, text, sizeof text);
    return text;
}

// The window gets this as WM_SETTEXT, so WndProc also moves the caret to the end.
void EditSerch::SetText(const std::string& text)
{
    if (m_hWnd)
        SetWindowTextA(m_hWnd, text.c_str());
}

void EditSerch::CaretToEnd()
{
    if (!m_hWnd)
        return;
    int n = GetWindowTextLengthA(m_hWnd);
    // Equal start and end select nothing and only place the caret: for "abc" both are 3.
    SendMessageA(m_hWnd, CB_SETEDITSEL, 0, MAKELPARAM(n, n));
}

// ---------------------------------------------------------------------------------------------
// The band

ToolBarSearchDev::ToolBarSearchDev() : m_font(nullptr), m_lat(0), m_lon(0) { m_text[0] = 0; }

ToolBarSearchDev::~ToolBarSearchDev() { Destroy(); }

void ToolBarSearchDev::Destroy()
{
    // The combo box is a child of the band and goes first. IsWindow covers windows already
    // destroyed along with their parent. The font is deleted only after the combo box that uses
    // it.
    if (edit.m_hWnd && IsWindow(edit.m_hWnd))
        DestroyWindow(edit.m_hWnd);
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    if (m_font) {
        DeleteObject(m_font);
        m_font = nullptr;
    }
    Forget();
}

// Starts by destroying what an earlier call made, so it may be called again. On a 0 result the
// parts made so far stay until the next Destroy.
int ToolBarSearchDev::Build(HINSTANCE instance, HWND main, const std::string& pluginFolder)
{
    Destroy();
    HWND container = plugkit::MainBandContainer(main);
    if (!container || !Create(instance, container, KTOOLBAR_STYLE) || !m_hWnd)
        return 0;
    SetWindowTextA(m_hWnd, kTitle);

    HWND combo = CreateWindowExA(0, "ComboBox", "", kComboStyle, 0, 0, kComboWidth, kComboHeight, m_hWnd,
                                 (HMENU)(INT_PTR)SEARCHBAND_COMBO, instance, nullptr);
    if (!combo || !edit.Attach(combo))
        return 0;
    FillFromHistory(edit.m_hWnd, pluginFolder + "\\" + kHistoryFile);
    ShowWindow(edit.m_hWnd, SW_SHOW);
    m_font = CreateFontA(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH, "Microsoft Sans Serif");
    if (m_font)
        SendMessageA(edit.m_hWnd, WM_SETFONT, (WPARAM)m_font, TRUE);

    std::string image = pluginFolder + "\\" + kImage;
    // The combo box goes in before the button, which makes the button the last item: its rectangle
    // is read below at index count - 1.
    if (!AddWnd(SEARCHBAND_COMBO_ITEM, edit.m_hWnd))
        return 0;
    AddItem(&image[0], (char*)"", SEARCHBAND_BUTTON, (char*)kTooltip, 0);
    int buttons = (int)SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0);
    RECT button = {0, 0, 0, 0};
    if (buttons < 2 || !SendMessageA(m_hWnd, TB_GETITEMRECT, (WPARAM)(buttons - 1), (LPARAM)&button))
        return 0;

    // The width is the button's plus the combo box's plus 5: a button 24 wide gives 329.
    return plugkit::InsertMainBand(container, m_hWnd, kTitle, (UINT)((button.right - button.left) + kComboWidth + 5),
                                   (UINT)(button.bottom - button.top));
}

LRESULT ToolBarSearchDev::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == SEARCHBAND_COMBO) {
            if (HIWORD(wParam) == CBN_EDITCHANGE)
                OnTyping();
            else if (HIWORD(wParam) == CBN_SELENDOK)
                OnChoose();
            return 0;
        }
        break;
    case SEARCHBAND_CHOOSE:
        OnChoose();
        return 0;
    case WM_TIMER:
        if (wParam == SEARCHBAND_CARET_TIMER) {
            // The timer is wanted once per choice, but a Windows timer repeats until it is killed.
            KillTimer(m_hWnd, SEARCHBAND_CARET_TIMER);
            edit.CaretToEnd();
            return 0;
        }
        break;
    case WM_LBUTTONUP: {
        LRESULT r = KToolBar::WndProc(message, wParam, lParam);
        POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        // A click on the button is sent on as if a list entry had been chosen, so both end in
        // OnChoose.
        if (plugkit::ButtonUnder(m_hWnd, at) == SEARCHBAND_BUTTON)
            SendMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(SEARCHBAND_COMBO, CBN_SELENDOK), (LPARAM)edit.m_hWnd);
        return r;
    }
    }
    return KToolBar::WndProc(message, wParam, lParam);
}

// The request lies on the stack and is read as soon as the message call returns, so the answer
// must be there by then. Texts follow one another, each closed by a zero, up to an empty one:
// "A\0B\0\0" gives A and B. The result is true when at least one text came; the coordinates are
// handed out either way.
bool ToolBarSearchDev::Ask(int mode, const std::string& text, std::vector<std::string>* texts, float* lat, float* lon)
{
    texts->clear();
    SearchRequest r;
    memset(&r, 0, sizeof r);
    CopyText(r.text, sizeof r.text, text.c_str());
    r.mode = mode;
    SendPluginsMessage(MakePluginMsg(PM_SEARCHINMAPS, (UINT_PTR)&r, sizeof r));
    // Cut to 255 like ItemText, so that ListMerged can compare answers with list entries. The step
    // uses the full length, so a cut text does not upset the next one.
    for (const char* p = SearchAnswer(&r); p && *p; p += strlen(p) + 1)
        texts->push_back(std::string(p).substr(0, 255));
    if (lat)
        *lat = r.latitude;
    if (lon)
        *lon = r.longitude;
    return !texts->empty();
}

std::vector<std::string> ToolBarSearchDev::Entries() const
{
    std::vector<std::string> out;
    int n = (int)SendMessageA(edit.m_hWnd, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i)
        out.push_back(ItemText(edit.m_hWnd, i));
    return out;
}

// Both at zero means that no place is held. The text is left alone.
void ToolBarSearchDev::Forget()
{
    m_lat = 0;
    m_lon = 0;
}

void ToolBarSearchDev::OnTyping()
{
    // Any edit drops the found place, even one too short to search for.
    Forget();
    std::string typed = edit.Text();
    if (typed.size() < 3)
        return;
    std::vector<std::string> words;
    // Stands before the requests and the early return, so drawing comes back on by whichever way
    // the function is left.
    ListFill fill(edit.m_hWnd);
    if (!Ask(SEARCH_MODE_WORDS, typed, &words)) {
        // Emptying the list empties the edit too: the typed text is put back.
        SendMessageA(edit.m_hWnd, CB_RESETCONTENT, 0, 0);
        edit.SetText(typed);
        return;
    }
    if (words.size() == 1)
        ListOne(typed);
    else
        ListMerged(typed, words);
    // Opening or changing the list can alter the edit, so the typed text is put back last, with
    // the caret at its end.
    edit.SetText(typed);
}

void ToolBarSearchDev::ListOne(const std::string& typed)
{
    std::vector<std::string> texts;
    Ask(SEARCH_MODE_LIST, typed, &texts);
    SendMessageA(edit.m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageA(edit.m_hWnd, CB_RESETCONTENT, 0, 0);
    // CB_RESETCONTENT has just emptied the edit as well.
    edit.SetText(typed);
    std::set<std::string> held;
    for (const std::string& t : texts)
        if (held.insert(t).second)
            SendMessageA(edit.m_hWnd, CB_ADDSTRING, 0, (LPARAM)t.c_str());
}

// The entries the list holds stay when an answer brings them again (the comparison is exact),
// the answers' new texts are added, and the entries no answer brought go.
void ToolBarSearchDev::ListMerged(const std::string& typed, const std::vector<std::string>& words)
{
    HWND combo = edit.m_hWnd;
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    std::vector<std::string> before = Entries();
    std::set<std::string> held(before.begin(), before.end()), fresh;
    std::vector<std::string> added;
    // Counts every text taken over all words, repeated ones too. Once the limit is reached,
    // entries not yet brought again count as gone.
    int taken = 0;
    std::vector<std::string> texts;
    for (size_t w = 0; w < words.size() && taken < SEARCHBAND_MAX_TEXTS; ++w) {
        Ask(SEARCH_MODE_LIST, words[w] + " " + typed, &texts);
        for (size_t k = 0; k < texts.size() && taken < SEARCHBAND_MAX_TEXTS; ++k, ++taken) {
            // With A and B in the list and the answers B, C, C: B is kept, the first C is added,
            // the second finds itself in held, and A is deleted below.
            if (held.count(texts[k]))
                fresh.insert(texts[k]);
            else if (held.insert(texts[k]).second) {
                fresh.insert(texts[k]);
                added.push_back(texts[k]);
            }
        }
    }
    // Runs from the back and before anything is added, so that i still names the same entry in the
    // list as in before.
    for (int i = (int)before.size() - 1; i >= 0; --i)
        if (!fresh.count(before[i]))
            SendMessageA(combo, CB_DELETESTRING, (WPARAM)i, 0);
    for (const std::string& t : added)
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)t.c_str());
}

void ToolBarSearchDev::OnChoose()
{
    std::string typed = edit.Text();
    // A text starting with this character is not searched for, and the place found earlier stays.
    if (!typed.empty() && typed[0] == '\x01')
        return;
    int sel = (int)SendMessageA(edit.m_hWnd, CB_GETCURSEL, 0, 0);
    // While the choice is being notified the edit may still show the old text, so the list's
    // selection comes first and the edit counts only when nothing is selected.
    std::string chosen = sel >= 0 ? ItemText(edit.m_hWnd, sel) : typed;
    CopyText(m_text, sizeof m_text, chosen.c_str());
    // The caret is moved from a timer, after the combo box has finished putting the chosen text
    // into its edit.
    SetTimer(m_hWnd, SEARCHBAND_CARET_TIMER, 1, nullptr);

    std::vector<std::string> texts;
    float lat = 0, lon = 0;
    // Only both coordinates at zero count as not found; a place with just one of them zero is
    // accepted.
    if (!Ask(SEARCH_MODE_LOCATE, chosen, &texts, &lat, &lon) || (lat == 0 && lon == 0)) {
        Forget();
        return;
    }
    CopyText(m_text, sizeof m_text, texts[0].c_str());
    m_lat = lat;
    m_lon = lon;
    // The array is local, so its address holds only during the call.
    float at[2] = {lat, lon};
    SendPluginsMessage(MakePluginMsg(PM_CENTERMAPS, (UINT_PTR)at, sizeof at));
}

// Returns 1 when the flag was handed to draw, and 0 when no place is held, an argument is unusable
// or the place lies outside the view.
int ToolBarSearchDev::Mark(PFN_DrawInfoFlag draw, HDC dc, int width, int height, float lat1, float lon1, float lat2,
                           float lon2)
{
    if (!Found() || !draw || !dc || width <= 0 || height <= 0)
        return 0;
    Projection view;
    view.Init(lat1, lat2, lon1, lon2, height, width, 0);
    if (!view.PointInView(m_lat, m_lon))
        return 0;
    int x = (int)view.LonInX(m_lon);
    // LatInY counts up from the bottom edge and the picture's rows count down from the top: with a
    // height of 600, a value of 150 becomes row 450.
    int y = (int)(height - view.LatInY(m_lat));
    // The flag library re-wraps the text in place: it gets a copy.
    char text[sizeof m_text];
    CopyText(text, sizeof text, m_text);
    FlagInfo info;
    memset(&info, 0, sizeof info);
    info.size = FLAGINFO_SIZE;
    info.kind = FLAGINFO_ROUTE_END;
    info.text = text;
    draw(dc, x, y, &info);
    return 1;
}
