// The tracking page "Слежение" of the host's settings dialog: the connection and event options
// of ParamOnLine as rows of the plug-ins' option page. OK stores the rows in the record and
// hands it on with whether the server must be asked again.
#pragma once

#include "OptionPage.h"
#include "lwoptions.h"

#define LWO_PAGESHOW OPTIONPAGE_SHOW

class DlgOptiSlej : public plugkit::RecordPage<ParamOnLine> {
public:
    DlgOptiSlej();

    // What OK does with the tracking options: save them, tell the events plug-in and, when
    // reconnect is set, connect again. Given by the plug-in.
    typedef void (*ApplyFn)(const ParamOnLine& after, bool reconnect);
    void SetApply(ApplyFn fn) { m_applyTracking = fn; }

protected:
    void Values(const ParamOnLine& p, int* values) const override;
    void Take(const int* values, ParamOnLine& p) const override;
    void Applied(const ParamOnLine& before, const ParamOnLine& after) override;

private:
    ApplyFn m_applyTracking;
};
