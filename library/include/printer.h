// Printing: PrinterHDC is the device context of one print job, Printer asks for the printer and
// prints a title, the contents of a list view column for column, or the picture of a window, over
// as many pages as needed. Any device context of a known page size (a memory bitmap, a metafile)
// can stand in for the printer's: pages then go to a page sink instead of the spooler.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "zorb_api.h"

// Called at the end of every page of a job that prints into a stand-in context.
typedef void (*PrinterPageSink)(void* context, HDC dc, int page);

struct ZORB_API PrinterHDC {
    PrinterHDC();
    virtual ~PrinterHDC();  // ends a job still open and deletes the context it owns

    // Starts the job "TolvaranDoc_<page>" and its first page; 1 when started.
    int StartDoc();
    // Ends the page and the job, deletes the context and forgets it.
    void EndDoc();
    void Finish() { EndDoc(); }
    // Ends the page and starts the next; the page number counts up.
    int NextPage();
    // Prints into dc (not a printer's) of the given size instead; the sink sees every page.
    void UseContext(HDC dc, int width, int height, PrinterPageSink sink, void* context);

    HDC m_hDC;          // null when none
    int m_nWidth;       // printable width and height in device pixels
    int m_nHeight;
    int m_nCopies;
    int m_nPage;        // 1 at first, counted up at every page break
    bool m_bStarted;
    bool m_bOwned;      // the context is deleted by EndDoc
    bool m_bStandIn;    // not a printer: pages go to the sink
    char m_szJob[40];   // the job's name
    PrinterPageSink m_pSink;
    void* m_pSinkContext;
};

class ZORB_API Printer {
public:
    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // The platform's print dialog; 0 when cancelled, else keeps the context and the copies.
    int PrintDlg(HWND owner);
    // Prints the title centred and the subtitle (or null) below it; pos[1] moves below them.
    void PrintTitle(const char* title, const char* subtitle, int pos[2], PrinterHDC* page);
    // Prints the list view's caption, header and rows from pos; pos[1] ends below the list.
    void PrintList(HWND list, int pos[2], PrinterHDC* page);
    // Prints the window's client area scaled to the room from pos[0] to the printable width,
    // cut into slices over as many pages as it needs; pos[1] ends below it.
    void PrintWindowPicture(HWND window, int pos[2], PrinterHDC* page);

    float m_fScale;            // font scale (the settings' print font factor)
    unsigned char* m_pBuffer;  // owned, freed by the destructor
    PRINTDLGA m_Pd;
    PrinterHDC m_Hdc;

private:
    HFONT MakeFont(HDC dc, int base, int width, int weight);
};
