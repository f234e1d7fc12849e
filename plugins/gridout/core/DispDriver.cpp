#include "DispDriver.h"

#include <stdio.h>

#include <vector>

DispArg::DispArg()
{
    VariantInit(&v);
    V_VT(&v) = VT_ERROR;
    V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
}

DispArg::DispArg(int i)
{
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = i;
}

DispArg::DispArg(double d)
{
    VariantInit(&v);
    V_VT(&v) = VT_R8;
    V_R8(&v) = d;
}

DispArg::DispArg(bool b)
{
    VariantInit(&v);
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = b ? VARIANT_TRUE : VARIANT_FALSE;
}

DispArg::DispArg(const char* text)
{
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    if (!text)
        text = "";
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, 0, 0);
    V_BSTR(&v) = SysAllocStringLen(0, n > 0 ? n - 1 : 0);
    if (V_BSTR(&v) && n > 1)
        MultiByteToWideChar(CP_ACP, 0, text, -1, V_BSTR(&v), n);
}

DispArg::DispArg(const DispArg& o)
{
    VariantInit(&v);
    VariantCopy(&v, const_cast<VARIANT*>(&o.v));
}

DispArg::~DispArg()
{
    VariantClear(&v);
}

const DispArg kMissing;

DispDriver::DispDriver(const DispDriver& o) : m_p(o.m_p)
{
    if (m_p)
        m_p->AddRef();
}

DispDriver& DispDriver::operator=(const DispDriver& o)
{
    if (o.m_p)
        o.m_p->AddRef();
    Release();
    m_p = o.m_p;
    return *this;
}

bool DispDriver::Create(const char* progId)
{
    Release();
    wchar_t wide[128];
    if (!MultiByteToWideChar(CP_ACP, 0, progId, -1, wide, 128))
        return false;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(wide, &clsid)))
        return false;
    IDispatch* p = 0;
    if (FAILED(CoCreateInstance(clsid, 0, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch, (void**)&p)) || !p)
        return false;
    m_p = p;
    return true;
}

void DispDriver::Attach(IDispatch* p)
{
    Release();
    m_p = p;
}

void DispDriver::Release()
{
    if (m_p) {
        IDispatch* p = m_p;
        m_p = 0;
        p->Release();
    }
}

bool DispDriver::TryPut(DISPID id, const DispArg& value) const
{
    if (!m_p)
        return false;
    VARIANT v = value.v;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p = {&v, &named, 1, 1};
    EXCEPINFO ex = {};
    UINT bad = 0;
    HRESULT hr = m_p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &p, 0, &ex, &bad);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    return SUCCEEDED(hr);
}

void DispDriver::Invoke(DISPID id, WORD flags, std::initializer_list<DispArg> args, const DispArg* value,
                        VARIANT* result) const
{
    char what[512];
    if (!m_p) {
        snprintf(what, sizeof what, "automation call %ld without an object", (long)id);
        throw DispError(what, E_POINTER);
    }
    // the arguments go in reverse order, the value of a put last (first in the array)
    std::vector<VARIANT> v;
    if (value)
        v.push_back(value->v);
    for (auto it = args.end(); it != args.begin();)
        v.push_back((--it)->v);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p = {v.empty() ? 0 : v.data(), value ? &named : 0, (UINT)v.size(), value ? 1u : 0u};
    EXCEPINFO ex = {};
    UINT bad = 0;
    HRESULT hr = m_p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, result, &ex, &bad);
    if (SUCCEEDED(hr))
        return;
    std::string why;
    if (ex.bstrDescription) {
        int n = WideCharToMultiByte(CP_ACP, 0, ex.bstrDescription, -1, 0, 0, 0, 0);
        if (n > 1) {
            why.resize(n - 1);
            WideCharToMultiByte(CP_ACP, 0, ex.bstrDescription, -1, &why[0], n, 0, 0);
        }
    }
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    snprintf(what, sizeof what, "automation call %ld failed (0x%08lX)%s%s", (long)id, (unsigned long)hr,
             why.empty() ? "" : ": ", why.c_str());
    throw DispError(what, hr);
}

DispDriver DispDriver::Object(DISPID id, std::initializer_list<DispArg> args) const
{
    return Result(id, DISPATCH_PROPERTYGET, args);
}

DispDriver DispDriver::Method(DISPID id, std::initializer_list<DispArg> args) const
{
    return Result(id, DISPATCH_METHOD, args);
}

DispDriver DispDriver::Result(DISPID id, WORD flags, std::initializer_list<DispArg> args) const
{
    VARIANT r;
    VariantInit(&r);
    Invoke(id, flags, args, 0, &r);
    if (V_VT(&r) != VT_DISPATCH || !V_DISPATCH(&r)) {
        VariantClear(&r);
        throw DispError("automation call " + std::to_string(id) + " gave no object", DISP_E_TYPEMISMATCH);
    }
    return DispDriver(V_DISPATCH(&r));
}

std::string DispDriver::Text(DISPID id) const
{
    VARIANT r;
    VariantInit(&r);
    Invoke(id, DISPATCH_PROPERTYGET, {}, 0, &r);
    std::string out;
    if (SUCCEEDED(VariantChangeType(&r, &r, 0, VT_BSTR)) && V_BSTR(&r)) {
        int n = WideCharToMultiByte(CP_ACP, 0, V_BSTR(&r), SysStringLen(V_BSTR(&r)), 0, 0, 0, 0);
        out.resize(n > 0 ? n : 0);
        if (n > 0)
            WideCharToMultiByte(CP_ACP, 0, V_BSTR(&r), SysStringLen(V_BSTR(&r)), &out[0], n, 0, 0);
    }
    VariantClear(&r);
    return out;
}

double DispDriver::Number(DISPID id, std::initializer_list<DispArg> args) const
{
    VARIANT r;
    VariantInit(&r);
    Invoke(id, args.size() ? DISPATCH_PROPERTYGET | DISPATCH_METHOD : DISPATCH_PROPERTYGET, args, 0, &r);
    double d = 0;
    if (SUCCEEDED(VariantChangeType(&r, &r, 0, VT_R8)))
        d = V_R8(&r);
    VariantClear(&r);
    return d;
}

long DispDriver::Integer(DISPID id) const
{
    return (long)Number(id);
}

void DispDriver::Call(DISPID id, std::initializer_list<DispArg> args) const
{
    VARIANT r;
    VariantInit(&r);
    Invoke(id, DISPATCH_METHOD, args, 0, &r);
    VariantClear(&r);
}

void DispDriver::Put(DISPID id, const DispArg& value) const
{
    Invoke(id, DISPATCH_PROPERTYPUT, {}, &value, 0);
}
