/*
 * Turns late-bound automation calls into C++ calls on a holder of one IDispatch reference. DispArg
 * wraps each argument in a VARIANT that it owns; the getters, Call and Put all go through Invoke,
 * which lays the arguments out and throws DispError on failure. Result makes a new driver of a
 * returned object, while Text and Number convert the value and clear it. TryPut calls the
 * interface itself, so that a refusal costs no throw.
 */
#include "DispDriver.h"

#include <stdio.h>
#include <string.h>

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

// An automation true is VARIANT_TRUE, which is -1 and not 1.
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
    // one conversion: a character takes at least one byte, so the text's length in bytes is
    // room enough; the string is cut to the characters it gave
    int bytes = (int)strlen(text);
    V_BSTR(&v) = SysAllocStringLen(0, bytes);
    int n = V_BSTR(&v) && bytes ? MultiByteToWideChar(CP_ACP, 0, text, bytes, V_BSTR(&v), bytes) : 0;
    // In a code page of one byte per character n equals bytes and the first string stays. Four
    // bytes that make two characters leave n at 2, and the string is allocated again at that
    // length; a failed conversion gives an empty text.
    if (V_BSTR(&v) && n < bytes) {
        BSTR exact = SysAllocStringLen(V_BSTR(&v), n);
        SysFreeString(V_BSTR(&v));
        V_BSTR(&v) = exact;
    }
}

// VariantCopy duplicates a text, so each copy frees its own. Arguments written in braces are
// copied this way.
DispArg::DispArg(const DispArg& o)
{
    VariantInit(&v);
    VariantCopy(&v, const_cast<VARIANT*>(&o.v));
}

DispArg::~DispArg()
{
    VariantClear(&v);
}

// Holds the place of an optional argument left out, so that the arguments after it keep their
// positions.
const DispArg kMissing;

DispDriver::DispDriver(const DispDriver& o) : m_p(o.m_p)
{
    if (m_p)
        m_p->AddRef();
}

// The new reference is taken before the old one is let go: when both drivers hold the same object,
// its count cannot fall to zero in between.
DispDriver& DispDriver::operator=(const DispDriver& o)
{
    if (o.m_p)
        o.m_p->AddRef();
    Release();
    m_p = o.m_p;
    return *this;
}

// The old object goes first, so a failed call leaves the driver empty. The identifier may have 127
// characters, and COM must be initialised on the calling thread.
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

// The member is cleared before the call, so that whatever runs inside the object's Release finds
// this driver already empty.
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
    // A plain copy of the struct: the text still belongs to value, so v must not be cleared here.
    VARIANT v = value.v;
    // Automation wants the value of a put as an argument named DISPID_PROPERTYPUT.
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
    // Only pointers are gathered, so no argument is copied again; they hold as long as the
    // caller's list lives.
    const DispArg* small[16];
    std::vector<const DispArg*> large;
    const DispArg** list = small;
    if (args.size() > sizeof small / sizeof small[0]) {
        large.resize(args.size());
        list = large.data();
    }
    size_t k = 0;
    for (const DispArg& a : args)
        list[k++] = &a;
    Invoke(id, flags, list, k, value, result);
}

void DispDriver::Invoke(DISPID id, WORD flags, const DispArg* const* args, size_t argCount, const DispArg* value,
                        VARIANT* result) const
{
    char what[512];
    if (!m_p) {
        snprintf(what, sizeof what, "automation call %ld without an object", (long)id);
        throw DispError(what, E_POINTER);
    }
    // the arguments go in reverse order, the value of a put last (first in the array); the
    // array is on the stack for the short argument lists of the object model
    VARIANT small[16];
    std::vector<VARIANT> large;
    size_t count = argCount + (value ? 1 : 0);
    VARIANT* v = small;
    if (count > sizeof small / sizeof small[0]) {
        large.resize(count);
        v = large.data();
    }
    // A put of value x with arguments a and b gives the array x, b, a and a count of 3. The
    // entries are plain struct copies whose texts stay with the DispArg objects, so the array is
    // not cleared afterwards.
    size_t k = 0;
    if (value)
        v[k++] = value->v;
    for (size_t i = argCount; i > 0; --i)
        v[k++] = args[i - 1]->v;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p = {count ? v : 0, value ? &named : 0, (UINT)count, value ? 1u : 0u};
    // Zeroed, because a server need not fill it, and freeing a null string does nothing.
    EXCEPINFO ex = {};
    UINT bad = 0;
    HRESULT hr = m_p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, result, &ex, &bad);
    if (SUCCEEDED(hr))
        return;
    std::string why;
    if (ex.bstrDescription) {
        int n = WideCharToMultiByte(CP_ACP, 0, ex.bstrDescription, -1, 0, 0, 0, 0);
        // n counts the terminator, so 1 means an empty description.
        if (n > 1) {
            why.resize(n - 1);
            WideCharToMultiByte(CP_ACP, 0, ex.bstrDescription, -1, &why[0], n, 0, 0);
        }
    }
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    // A long description is cut to the buffer; the HRESULT itself goes along in the exception's
    // code.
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

DispDriver DispDriver::Object(DISPID id, const DispArg& first, const DispArg& second) const
{
    const DispArg* args[] = {&first, &second};
    VARIANT r;
    VariantInit(&r);
    Invoke(id, DISPATCH_PROPERTYGET, args, 2, 0, &r);
    return Result(id, r);
}

DispDriver DispDriver::Result(DISPID id, WORD flags, std::initializer_list<DispArg> args) const
{
    VARIANT r;
    VariantInit(&r);
    Invoke(id, flags, args, 0, &r);
    return Result(id, r);
}

// Takes over the reference in r: the new driver releases it, so r must not be cleared on success.
// A result of another type is cleared before the throw.
DispDriver DispDriver::Result(DISPID id, VARIANT& r) const
{
    if (V_VT(&r) != VT_DISPATCH || !V_DISPATCH(&r)) {
        VariantClear(&r);
        throw DispError("automation call " + std::to_string(id) + " gave no object", DISP_E_TYPEMISMATCH);
    }
    return DispDriver(V_DISPATCH(&r));
}

// A value that cannot be converted to text gives an empty string, not an exception.
std::string DispDriver::Text(DISPID id) const
{
    VARIANT r;
    VariantInit(&r);
    Invoke(id, DISPATCH_PROPERTYGET, {}, 0, &r);
    std::string out;
    // a text comes as it is; only other values are converted (a conversion in place copies)
    if ((V_VT(&r) == VT_BSTR || SUCCEEDED(VariantChangeType(&r, &r, 0, VT_BSTR))) && V_BSTR(&r)) {
        // a short text in one conversion; a long one measured first
        int length = (int)SysStringLen(V_BSTR(&r));
        char buf[512];
        // The conversion gives 0 when the bytes do not fit into buf, and the branch below then
        // measures the text and converts it at its full length.
        int n = length ? WideCharToMultiByte(CP_ACP, 0, V_BSTR(&r), length, buf, sizeof buf, 0, 0) : 0;
        if (n > 0) {
            out.assign(buf, n);
        } else if (length) {
            n = WideCharToMultiByte(CP_ACP, 0, V_BSTR(&r), length, 0, 0, 0, 0);
            out.resize(n > 0 ? n : 0);
            if (n > 0)
                WideCharToMultiByte(CP_ACP, 0, V_BSTR(&r), length, &out[0], n, 0, 0);
        }
    }
    VariantClear(&r);
    return out;
}

// With arguments the member may be a property or a method, so both flags are set. A value that is
// no number gives 0, which the caller cannot tell from a real 0.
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

// The fraction is cut off towards zero: 7.9 gives 7.
long DispDriver::Integer(DISPID id) const
{
    return (long)Number(id);
}

// The result is fetched just to be cleared: a method may return an object, whose reference would
// otherwise stay held.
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
