// The tile plug-in's options page (dialog 102) in the host's settings dialog: the map server
// (or the main connection's parameters), the login, the cache size limit with the button that
// deletes the cache files, and the provider and view. The settings dialog's OK (WM_COMMAND IDOK)
// checks what was typed, writes the settings file and hands over whether the link must be made
// again; what cannot be taken is said in a box and the stored value stays.
#pragma once

#include <windows.h>

#include <functional>

#include "TileSettings.h"
#include "kdialog.h"

#define IDD_OPTISERVMAP 102
#define IDC_TS_SAME 1001
#define IDC_TS_SERVER 1002
#define IDC_TS_PORT 1003
#define IDC_TS_USER 1004
#define IDC_TS_PASSWORD 1005
#define IDC_TS_CACHE 1006
#define IDC_TS_CLEAR 1007
#define IDC_TS_SCHEME 1011
#define IDC_TS_SATELLITE 1012
#define IDC_TS_HYBRID 1013

class DlgOptiServMap : public KDialog {
public:
    // A box (text, caption, MB_* flags); its answer (IDYES ...).
    typedef std::function<int(const char* text, const char* caption, UINT flags)> Asker;

    DlgOptiServMap();
    // The settings file and the scrambling key of the password's fallback form.
    void SetFile(const char* ini, const unsigned char* key, int keyLength);
    void SetAsker(const Asker& a) { m_ask = a; }
    // After the settings were written: reconnect says whether the server, port or the
    // same-connection box changed.
    void SetAccepted(const std::function<void(bool reconnect)>& f) { m_accepted = f; }
    // "Очистить" answered yes: the cache files go.
    void SetClearer(const std::function<void()>& f) { m_clear = f; }
    // Shows the stored settings (at creation and whenever the page is handed out again).
    void Fill();

    // Reads the record with the defaults of a missing file or key; a provider above 6 or a view
    // above 2 reads as 0, a scale outside 0..17 as the nearest end, a kind other than 1 as 3. key:
    // the plug-in's scrambling key (for the scrambled fallback form of the password).
    static TilePasswordForm LoadParam(const char* ini, ServMapParam* p, const unsigned char* key, int keyLength);
    // Writes every key, the password protected (or scrambled where protection is unavailable).
    static bool SaveParam(const char* ini, const ServMapParam& p, const unsigned char* key, int keyLength);

    // Provider radios in provider order, view radios in view order.
    static const int kProviderIds[7];
    static const int kViewIds[3];

protected:
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

private:
    int Ask(const char* text, const char* caption, UINT flags);
    bool Checked(int id) const;
    void Check(int id, bool on);
    void Enable(int id, bool on);
    void OnProvider(int id);
    void OnView(int id);
    bool TakeServer(ServMapParam* p);
    void TakeLogin(ServMapParam* p);
    void TakeChoices(ServMapParam* p);

    char m_ini[MAX_PATH];
    unsigned char m_key[64];
    int m_keyLength;
    ServMapParam m_param;
    Asker m_ask;
    std::function<void(bool)> m_accepted;
    std::function<void()> m_clear;
};
