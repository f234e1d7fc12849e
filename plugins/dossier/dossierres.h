// Resource ids of the object card plug-in: its dialogs, their controls and its texts.
#pragma once

// Dialogs.
#define IDD_CARD_EDIT 102        // general page, edit layout
#define IDD_CARD_DIALOG 106      // the card dialog: the tab strip of the three pages
#define IDD_CARD_MANS 107        // people page
#define IDD_CARD_MAN 108         // one person
#define IDD_CARD_INPUTS 109      // inputs page
#define IDD_CARD_IMAGE 110       // picture window
#define IDD_CARD_VIEW 111        // general page, view layout

// General page.
#define IDC_CARD_NUMBER 1002
#define IDC_CARD_CONTRACT 1003
#define IDC_CARD_PHONE1 1004
#define IDC_CARD_PHONE2 1005
#define IDC_CARD_OBJNAME 1006
#define IDC_CARD_ADDRESS 1007
#define IDC_CARD_OBJTYPE 1008
#define IDC_CARD_REQUEST 1009    // "...", hidden
#define IDC_CARD_PICTURE 1010
#define IDC_CARD_CREATE 1011
#define IDC_CARD_SHOW 1012       // and the tab strip of dialog 106
#define IDC_CARD_LNUMBER 1014
#define IDC_CARD_LOBJNAME 1015
#define IDC_CARD_LADDRESS 1016
#define IDC_CARD_LOBJTYPE 1017
#define IDC_CARD_CHOOSE 1019     // command: choose a picture file (also the picture window's button)
#define IDC_CARD_DELETE 1021
#define IDC_CARD_LPHONES 1022
#define IDC_CARD_L1023 1023
#define IDC_CARD_L1024 1024
#define IDC_CARD_LEMPTY 1025
#define IDC_CARD_TABS 1012

// People and inputs pages: their list.
#define IDC_CARD_LIST 1011

// One person.
#define IDC_MAN_NAME 1002
#define IDC_MAN_POST 1003
#define IDC_MAN_PHONE 1004
#define IDC_MAN_ADDRESS 1005
#define IDC_MAN_NUMBER 1006

// Picture window.
#define IDC_IMAGE_FRAME 1013

// Texts (the ids of the people list's commands are those of their texts).
#define IDS_CARD_TITLE 101
#define IDS_CARD_PLUGIN 102
#define IDS_MAN_NAME 107
#define IDS_MAN_POST 108
#define IDS_MAN_PHONE 109
#define IDS_MAN_ADDRESS 110
#define IDS_MAN_ADD 111
#define IDS_MAN_DELETE 112
#define IDS_MAN_CHANGE 113
#define IDS_MAN_NUMBER 114
#define IDS_INPUT_KIND 115
#define IDS_INPUT_NAME 116
#define IDS_INPUT_EVENTS 117
#define IDS_PRINT_VALUE 120
#define IDS_INPUT_DIGITAL 1500
#define IDS_INPUT_ANALOG 1501

// The card window and the card viewer.
#define IDD_CARD_WINDOW 103
#define IDD_CARD_VIEWER 104
#define IDC_WND_DEVICES 1010
#define IDC_WND_PRINT 1009
#define IDC_WND_EXCEL 1011
#define IDC_VIEW_EDIT 1009
#define IDC_VIEW_SAVE 1020
#define IDC_VIEW_PRINT 1010
#define IDC_VIEW_TOFILE 1011
#define IDC_VIEW_FROMFILE 1012
