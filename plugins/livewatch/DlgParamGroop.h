// The group dialog of the online list ("Группа", template 112): one group record shown in its
// controls and read back from them at OK; Cancel leaves the record as it was given.
#pragma once

#include <windows.h>

#include "DlgParamGroopRes.h"
#include "kdialog.h"
#include "lwgroups.h"

class DlgParamGroop : public KDialog {
public:
    // The record starts empty: all zero, real-time setting and guard "any" (2).
    DlgParamGroop();

    // Copies the record in (null: all zero).
    void SetGroop(const GroupRec* record);
    // Copies the record out to one place or two (second may be null).
    void GetGroop(GroupRec* out, GroupRec* second = nullptr) const;
    using KDialog::DoModal;

protected:
    void OnInit() override;
    void OnOk() override;

private:
    GroupRec m_groop;
};
