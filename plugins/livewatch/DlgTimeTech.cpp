/*
 * Asks for a duration in seconds in a combo box and keeps the entries used before in a text file,
 * one per line with the newest first. OnInit loads the file into the box, OnOk reads the number
 * from the text and moves that text to the top, and SaveHistory rewrites the whole file from the
 * box. SetHistoryFile must be called before the dialog opens for the history to be loaded.
 */
#include "DlgTimeTech.h"

#include <stdio.h>
#include <string.h>

namespace {

const int kHistory = 20;
const size_t kItemChars = 200;

}  // namespace

DlgTimeTech::DlgTimeTech() : m_seconds(14400) { m_file[0] = 0; }

void DlgTimeTech::SetHistoryFile(const char* path)
{
    // A null path or one that does not fit leaves the name empty, which turns off both loading and
    // saving.
    m_file[0] = 0;
    if (path && strlen(path) < sizeof m_file)
        strcpy(m_file, path);
}

void DlgTimeTech::OnInit()
{
    HWND box = GetDlgItem(m_hWnd, IDC_TIMETECH_TIME);
    FILE* f = m_file[0] ? fopen(m_file, "rb") : nullptr;
    if (f) {
        // The two extra bytes hold the line feed and the terminator, so a line of 200 characters
        // is still read in one piece.
        char line[kItemChars + 2];
        while (fgets(line, sizeof line, f)) {
            size_t n = strlen(line);
            bool whole = n && line[n - 1] == '\n';
            while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
                line[--n] = 0;
            // A line longer than an item is cut to one; the rest of it is passed over.
            if (!whole && !feof(f)) {
                int c;
                while ((c = fgetc(f)) != EOF && c != '\n') {
                }
            }
            if (n)
                SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)line);
        }
        fclose(f);
    }
    // With no file, or one without usable lines, the box gets a default entry.
    if (SendMessageA(box, CB_GETCOUNT, 0, 0) <= 0) {
        LRESULT at = SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)"14400 (4 часа)");
        SendMessageA(box, CB_SETITEMDATA, (WPARAM)at, 14400);
    }
    // Selecting the top entry puts it in the text field, so OK without typing repeats the last
    // duration.
    SendMessageA(box, CB_SETCURSEL, 0, 0);
}

void DlgTimeTech::OnOk()
{
    HWND box = GetDlgItem(m_hWnd, IDC_TIMETECH_TIME);
    char text[kItemChars + 1] = "";
    GetWindowTextA(box, text, sizeof text);
    const char* c = text;
    while (*c == ' ')
        ++c;
    // Only the leading digits count, so "14400 (4 часа)" gives 14400 and a text without a leading
    // number gives 0.
    unsigned long v = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        v = v * 10 + (unsigned long)(*c - '0');
        if (v > 0xFFFFFFFFul / 10)
            break;
    }
    m_seconds = v;
    if (text[0]) {
        // The first item that begins with the text: at the top already, the history stays.
        LRESULT at = SendMessageA(box, CB_FINDSTRING, (WPARAM)-1, (LPARAM)text);
        // CB_FINDSTRING matches beginnings: "14400" finds "14400 (4 часа)", and if that is at
        // index 0 nothing is moved or saved.
        if (at != 0) {
            if (at != CB_ERR)
                SendMessageA(box, CB_DELETESTRING, (WPARAM)at, 0);
            SendMessageA(box, CB_INSERTSTRING, 0, (LPARAM)text);
            // Index 20 is the twenty-first entry, so the loop drops the oldest ones until twenty
            // remain.
            while (SendMessageA(box, CB_GETCOUNT, 0, 0) > kHistory)
                SendMessageA(box, CB_DELETESTRING, kHistory, 0);
            SaveHistory(box);
        }
    }
    KDialog::OnOk();
}

void DlgTimeTech::SaveHistory(HWND box)
{
    // A history that cannot be written stays as it was; the duration still applies.
    FILE* f = m_file[0] ? fopen(m_file, "wb") : nullptr;
    if (!f)
        return;
    int n = (int)SendMessageA(box, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        LRESULT len = SendMessageA(box, CB_GETLBTEXTLEN, (WPARAM)i, 0);
        // The length is checked before the text is fetched because CB_GETLBTEXT takes no buffer
        // size; 4096 characters and the terminator just fit item.
        if (len == CB_ERR || len < 0 || (size_t)len > 4096)
            continue;
        char item[4097];
        SendMessageA(box, CB_GETLBTEXT, (WPARAM)i, (LPARAM)item);
        if (strlen(item) > kItemChars)
            item[kItemChars] = 0;
        fprintf(f, "%s\n", item);
    }
    fclose(f);
}
