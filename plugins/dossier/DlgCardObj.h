// The card dialog: a tab strip of the general page, the people page and the inputs page. It
// reads a card body into its pages (only a card of its key), collects them into a card record
// and a picture record, hands picture replies to the general page and fills the print list of
// the general data.
#pragma once

#include <windows.h>

#include <string>

#include "CardPages.h"
#include "ktabctrl.h"

class DlgCardObj : public KDialog {
public:
    DlgCardObj();
    void OnInit() override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnSize(int type, SIZE size) override;
    LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;

    void SetCardKey(const char* key);
    // Reads a card body; false when the card's key is not the dialog's (nothing changed).
    bool SetCardObject(const char* deviceName, UINT32 deviceNumber, const void* body, size_t length);
    // The written form of the card shown; false (out empty) when it cannot be built.
    bool GetCardObject(std::string* out);
    // The picture write due: true with a picture record when a file was chosen (and opens) or
    // the picture was deleted (a record of an empty name and size 0); false otherwise.
    bool GetImg(std::string* out);
    void OnImageReply(const char* deviceName, UINT32 deviceNumber, const void* record, size_t length);
    // The hidden two-column list of the general data for printing, refilled; null on failure.
    HWND GethWndListMain();
    // Shows the page of a tab index (0 general, 1 people, 2 inputs).
    void SelectPage(int index);

    DlgObj general;
    DldMainMans people;
    BYTE readOnly;
    BYTE viewLayout;
    DlgDatchZon inputs;
    TabCtrl tabs;
    HWND shown;
    ListMans printList;
    KStList printColumns[2];
    char key[CARD_TEXT_SIZE];

private:
    void PlacePage(HWND page);
    void ShowTexts(const CardRead& card);
    void ReadBody(const BYTE* body, size_t length);
};
