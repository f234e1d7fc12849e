// The one way the export talks to the spreadsheet program: a holder of one automation interface
// that calls its members by dispatch identifier and releases it when released or destroyed.
// Every call that fails throws DispError (with the program's own description when it gives
// one); the callers catch it where a failure is allowed.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

class DispError : public std::runtime_error {
public:
    DispError(const std::string& what, HRESULT hr) : std::runtime_error(what), code(hr) {}
    HRESULT code;
};

// A variant argument; owns its text.
class DispArg {
public:
    DispArg();  // "missing": VT_ERROR with DISP_E_PARAMNOTFOUND
    DispArg(int v);
    DispArg(double v);
    DispArg(bool v);
    DispArg(const char* text);  // in the user's code page
    DispArg(const DispArg& o);
    DispArg& operator=(const DispArg&) = delete;
    ~DispArg();
    VARIANT v;
};
extern const DispArg kMissing;

class DispDriver {
public:
    DispDriver() : m_p(0) {}
    explicit DispDriver(IDispatch* p) : m_p(p) {}  // takes the reference
    DispDriver(const DispDriver& o);
    DispDriver& operator=(const DispDriver& o);
    ~DispDriver() { Release(); }

    // Creates the object of the programmatic identifier; false when it cannot be created.
    bool Create(const char* progId);
    void Attach(IDispatch* p);  // takes the reference
    void Release();
    IDispatch* Get() const { return m_p; }
    bool Empty() const { return m_p == 0; }

    // Property get and method call: the result as a driver (throws when it is no object),
    // a text, a number or nothing.
    DispDriver Object(DISPID id, std::initializer_list<DispArg> args = {}) const;
    // A property get of two arguments held by the caller: one argument may stand for both.
    DispDriver Object(DISPID id, const DispArg& first, const DispArg& second) const;
    DispDriver Method(DISPID id, std::initializer_list<DispArg> args = {}) const;
    std::string Text(DISPID id) const;
    double Number(DISPID id, std::initializer_list<DispArg> args = {}) const;
    long Integer(DISPID id) const;
    void Call(DISPID id, std::initializer_list<DispArg> args = {}) const;
    void Put(DISPID id, const DispArg& value) const;
    // A put that may be refused: false then, without the cost of a throw.
    bool TryPut(DISPID id, const DispArg& value) const;

private:
    DispDriver Result(DISPID id, WORD flags, std::initializer_list<DispArg> args) const;
    DispDriver Result(DISPID id, VARIANT& result) const;  // the object of a call's result
    void Invoke(DISPID id, WORD flags, std::initializer_list<DispArg> args, const DispArg* value, VARIANT* result) const;
    void Invoke(DISPID id, WORD flags, const DispArg* const* args, size_t count, const DispArg* value,
                VARIANT* result) const;
    IDispatch* m_p;
};
