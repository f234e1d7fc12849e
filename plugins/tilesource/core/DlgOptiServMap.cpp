/*
 * Moves the map server settings between the settings file and the page's controls. Fill() loads
 * the record and passes the provider and same-connection buttons through OnCommand(), so a loaded
 * page follows the same enabling rules as a clicked one. OnOk() goes the other way: it loads the
 * record afresh, lets TakeServer(), TakeLogin() and TakeChoices() overwrite what they accept,
 * saves it and reports whether to reconnect. SetFile() has to come before both, since they use its
 * path and key.
 */
#include <winsock2.h>

#include "DlgOptiServMap.h"

#include <stdio.h>
#include <string.h>

#include "TCPSession.h"
#include "ZorbHelpers.h"

// The index is the number stored as the provider, and the ids are not in step with it: 1016 is
// provider 4 and 1015 is provider 5.
const int DlgOptiServMap::kProviderIds[7] = {1008, 1009, 1010, 1014, 1016, 1015, 1017};
const int DlgOptiServMap::kViewIds[3] = {IDC_TS_SCHEME, IDC_TS_SATELLITE, IDC_TS_HYBRID};

namespace {

const char kPortText[] = "Порт сервера карт - число от 1 до 65535. Сохранён прежний порт.";

int ProviderOf(int id)
{
    for (int i = 0; i < 7; ++i)
        if (DlgOptiServMap::kProviderIds[i] == id)
            return i;
    return -1;
}

}  // namespace

DlgOptiServMap::DlgOptiServMap() : m_keyLength(0)
{
    m_ini[0] = 0;
    memset(m_key, 0, sizeof m_key);
    memset(&m_param, 0, sizeof m_param);
}

void DlgOptiServMap::SetFile(const char* ini, const unsigned char* key, int keyLength)
{
    CopyText(m_ini, sizeof m_ini, ini ? ini : "");
    // The length is held within 0 to 64, the size of m_key: a length of 100 copies 64 bytes, a
    // negative one none.
    m_keyLength = keyLength < 0 ? 0 : (keyLength > (int)sizeof m_key ? (int)sizeof m_key : keyLength);
    if (key && m_keyLength)
        memcpy(m_key, key, (size_t)m_keyLength);
}

// An asker that has been set answers in place of the real message box, which would stop and wait
// for the user.
int DlgOptiServMap::Ask(const char* text, const char* caption, UINT flags)
{
    if (m_ask)
        return m_ask(text, caption, flags);
    return MessageBoxA(m_hWnd, text, caption, flags);
}

bool DlgOptiServMap::Checked(int id) const
{
    return SendDlgItemMessageA(m_hWnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void DlgOptiServMap::Check(int id, bool on)
{
    SendDlgItemMessageA(m_hWnd, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void DlgOptiServMap::Enable(int id, bool on)
{
    EnableWindow(GetDlgItem(m_hWnd, id), on);
}

void DlgOptiServMap::OnInit()
{
    KDialog::OnInit();
    Fill();
}

void DlgOptiServMap::Fill()
{
    if (!m_hWnd)
        return;
    LoadParam(m_ini, &m_param, m_key, m_keyLength);
    SetDlgItemTextA(m_hWnd, IDC_TS_SERVER, m_param.server);
    SetDlgItemInt(m_hWnd, IDC_TS_PORT, m_param.port, FALSE);
    SetDlgItemTextA(m_hWnd, IDC_TS_USER, m_param.user);
    SetDlgItemTextA(m_hWnd, IDC_TS_PASSWORD, m_param.password);
    SetDlgItemInt(m_hWnd, IDC_TS_CACHE, (UINT)m_param.cacheSize, TRUE);
    // The control has its text by now, so the copy in the member is wiped and not kept for the
    // life of the page.
    SecureZeroMemory(m_param.password, sizeof m_param.password);
    Check(IDC_TS_SAME, m_param.sameConnection == 1);
    int provider = m_param.provider > 6 ? 0 : m_param.provider;
    int view = m_param.view > 2 ? 0 : m_param.view;
    Check(kProviderIds[provider], true);
    // BM_SETCHECK sends no click notification, so the handler is called by hand. It must run
    // before the view is restored, because it decides which view buttons are enabled.
    OnCommand((unsigned short)kProviderIds[provider], BN_CLICKED, 0);
    // A stored view is taken only if the provider offers it: with provider 5 and view 2 the hybrid
    // button is disabled and the scheme chosen by OnProvider() stays.
    if (IsWindowEnabled(GetDlgItem(m_hWnd, kViewIds[view])))
        OnView(kViewIds[view]);
    OnCommand(IDC_TS_SAME, BN_CLICKED, 0);
}

void DlgOptiServMap::OnView(int id)
{
    for (int v : kViewIds)
        Check(v, v == id);
}

void DlgOptiServMap::OnProvider(int id)
{
    int provider = ProviderOf(id);
    for (int p : kProviderIds)
        Check(p, p == id);
    // Both are enabled first, since the provider chosen before may have disabled them. Providers 0
    // and 5 then keep only the scheme, and provider 3 loses the hybrid.
    Enable(IDC_TS_SATELLITE, true);
    Enable(IDC_TS_HYBRID, true);
    if (provider == 0 || provider == 5) {
        Enable(IDC_TS_SATELLITE, false);
        Enable(IDC_TS_HYBRID, false);
        OnView(IDC_TS_SCHEME);
    } else if (provider == 3) {
        Enable(IDC_TS_HYBRID, false);
        if (Checked(IDC_TS_HYBRID))
            OnView(IDC_TS_SATELLITE);
    }
}

void DlgOptiServMap::OnCommand(unsigned short id, unsigned short, HWND)
{
    if (id == IDC_TS_SAME) {
        bool own = !Checked(IDC_TS_SAME);
        // Relies on the ids from IDC_TS_SERVER to IDC_TS_PASSWORD being consecutive, 1002 to 1005.
        for (int e = IDC_TS_SERVER; e <= IDC_TS_PASSWORD; ++e)
            Enable(e, own);
    } else if (id == IDC_TS_CLEAR) {
        if (Ask("Удалить файл изображений?", "Внимание", MB_ICONQUESTION | MB_YESNO) == IDYES && m_clear)
            m_clear();
    } else if (id >= IDC_TS_SCHEME && id <= IDC_TS_HYBRID) {
        OnView(id);
    } else if (ProviderOf(id) >= 0) {
        OnProvider(id);
    }
}

// Server, port and the box; true when the link must be made again.
bool DlgOptiServMap::TakeServer(ServMapParam* p)
{
    bool reconnect = false;
    char text[TILESET_TEXT];
    GetDlgItemTextA(m_hWnd, IDC_TS_SERVER, text, sizeof text);
    // Compared before the copy below overwrites the old name.
    reconnect = strcmp(text, p->server) != 0;
    CopyText(p->server, sizeof p->server, text);
    GetDlgItemTextA(m_hWnd, IDC_TS_PORT, text, sizeof text);
    unsigned short port = 0;
    // A port that does not parse leaves the stored one and does not by itself call for a
    // reconnect; the server name above is taken all the same.
    if (!ParsePort(text, &port))
        Ask(kPortText, "Внимание!", MB_ICONWARNING | MB_OK);
    else if (port != p->port) {
        p->port = port;
        reconnect = true;
    }
    int same = Checked(IDC_TS_SAME) ? 1 : 0;
    reconnect = reconnect || same != p->sameConnection;
    p->sameConnection = same;
    return reconnect;
}

// User and password: only texts the session can send are taken.
void DlgOptiServMap::TakeLogin(ServMapParam* p)
{
    char user[TILESET_TEXT], password[TILESET_TEXT];
    GetDlgItemTextA(m_hWnd, IDC_TS_USER, user, sizeof user);
    GetDlgItemTextA(m_hWnd, IDC_TS_PASSWORD, password, sizeof password);
    // Both texts are taken or neither, so a new user name is never stored with the old password.
    if (TCPSession::IsSafeLoginText(user) && TCPSession::IsSafeLoginText(password)) {
        CopyText(p->user, sizeof p->user, user);
        CopyText(p->password, sizeof p->password, password);
    } else {
        Ask(TCPSession::UnsafeLoginText(), "Внимание!", MB_ICONWARNING | MB_OK);
    }
    SecureZeroMemory(password, sizeof password);
}

void DlgOptiServMap::TakeChoices(ServMapParam* p)
{
    BOOL number = FALSE;
    int size = (int)GetDlgItemInt(m_hWnd, IDC_TS_CACHE, &number, TRUE);
    bool warn = false;
    // GetDlgItemInt reports failure for an empty, non-numeric or too large text; the stored size
    // then stays.
    if (number) {
        p->cacheSize = CheckCacheSize(size, &warn);
    }
    if (warn) {
        char text[96];
        snprintf(text, sizeof text, "Максимальный размер файлы %d Мб", TILESET_CACHE_MAX);
        Ask(text, "Внимание!", MB_ICONWARNING | MB_OK);
    }
    p->provider = 6;
    // Counts down so that the lowest checked button wins; the value set before the loop holds if
    // none is checked.
    for (int i = 6; i >= 0; --i)
        if (Checked(kProviderIds[i]))
            p->provider = (unsigned char)i;
    p->view = 2;
    for (int i = 2; i >= 0; --i)
        if (Checked(kViewIds[i]))
            p->view = (unsigned char)i;
}

void DlgOptiServMap::OnOk()
{
    if (!m_hWnd)
        return;
    ServMapParam p;
    // Starting from the stored record keeps the fields this page does not show, and the values
    // that the steps below refuse.
    LoadParam(m_ini, &p, m_key, m_keyLength);
    bool reconnect = TakeServer(&p);
    TakeLogin(&p);
    TakeChoices(&p);
    SaveParam(m_ini, p, m_key, m_keyLength);
    SecureZeroMemory(p.password, sizeof p.password);
    // Called last, so the receiver finds the new settings already written.
    if (m_accepted)
        m_accepted(reconnect);
}
