// The rows of a reference book's table behind one lock: the window's thread replaces and changes
// them as replies come, the other plug-ins' queries read them on their own threads.
#pragma once

#include <windows.h>

#include <vector>

namespace dictframe {

template <class T>
class LockedRows {
public:
    LockedRows() { InitializeCriticalSection(&m_lock); }
    ~LockedRows() { DeleteCriticalSection(&m_lock); }
    LockedRows(const LockedRows&) = delete;
    LockedRows& operator=(const LockedRows&) = delete;

    void Replace(std::vector<T> rows)
    {
        Hold h(this);
        m_rows.swap(rows);
    }
    void Append(const T& row)
    {
        Hold h(this);
        m_rows.push_back(row);
    }
    std::vector<T> Snapshot() const
    {
        Hold h(this);
        return m_rows;
    }
    size_t Count() const
    {
        Hold h(this);
        return m_rows.size();
    }
    // The first row that match answers true for, copied into *out.
    template <class P>
    bool Find(P match, T* out) const
    {
        Hold h(this);
        for (const T& r : m_rows)
            if (match(r)) {
                *out = r;
                return true;
            }
        return false;
    }
    // The first matching row changed in place by change(row); false when none matched.
    template <class P, class F>
    bool Change(P match, F change)
    {
        Hold h(this);
        for (T& r : m_rows)
            if (match(r)) {
                change(r);
                return true;
            }
        return false;
    }
    // The first matching row taken out (into *removed when given); false when none matched.
    template <class P>
    bool Remove(P match, T* removed = nullptr)
    {
        Hold h(this);
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (match(m_rows[i])) {
                if (removed)
                    *removed = m_rows[i];
                m_rows.erase(m_rows.begin() + i);
                return true;
            }
        return false;
    }
    // f(rows) under the lock, for a reader that copies out of them at once.
    template <class F>
    auto With(F f) const -> decltype(f(std::vector<T>()))
    {
        Hold h(this);
        return f(m_rows);
    }

private:
    struct Hold {
        explicit Hold(const LockedRows* t) : t(t) { EnterCriticalSection(&t->m_lock); }
        ~Hold() { LeaveCriticalSection(&t->m_lock); }
        const LockedRows* t;
    };
    mutable CRITICAL_SECTION m_lock;
    std::vector<T> m_rows;
};

// The query of a book that hands its rows to another plug-in (846, 851): the first n rows (n
// never beyond the count) added to the caller's record array (its second virtual operation).
void AddRowsTo(void* recordArray, const void* rows, size_t rowSize, size_t count, size_t n);

}  // namespace dictframe
