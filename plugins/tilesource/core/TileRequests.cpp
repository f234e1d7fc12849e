/*
 * Decides which tile requests go out and which arriving tiles are still wanted. m_pending holds
 * back repeats and caps the open requests; m_sent keeps what went out, in sending order, so that
 * TakeArrival can match an answer to its request. A failed send sets m_failTime, which pauses
 * sending.
 */
#include "TileRequests.h"

bool TileRequests::Request(long scale, long column, long row, unsigned char provider, unsigned char view,
                           bool forced, DWORD now, unsigned long tilesInView, const TileSender& send)
{
    // Runs backwards so that an erase does not shift entries still to be visited. The unsigned
    // difference survives the tick counter's wrap: now 5 minus time 0xFFFFFFFB is 10.
    for (size_t i = m_pending.size(); i-- > 0;)
        if (now - m_pending[i].time > TILEREQ_PENDING_MS)
            m_pending.erase(m_pending.begin() + i);
    for (size_t i = 0; i < m_pending.size(); ++i) {
        const PendingTile& p = m_pending[i];
        if (p.scale == scale && p.column == column && p.row == row && p.provider == provider && p.view == view) {
            if (!forced)
                return false;
            m_pending.erase(m_pending.begin() + i);
            break;
        }
    }
    PendingTile t = {scale, column, row, now, provider, view, {0, 0}};
    m_pending.push_back(t);
    // The new request is already counted: with 10 tiles in view, a list of 19 passes and one of 20
    // does not.
    bool underLimit = m_pending.size() < 2 * (size_t)tilesInView;
    bool sent = false;
    if (m_failTime && now - m_failTime <= TILEREQ_PAUSE_MS) {
        // paused: nothing goes out, the failure time stays
    } else if (m_failTime) {
        m_failTime = 0;
        sent = underLimit && send(scale, column, row, forced);
        if (!sent)
            m_failTime = now ? now : 1;
    } else if (underLimit) {
        sent = send(scale, column, row, forced);
        if (!sent)
            m_failTime = now ? now : 1;
    }
    // An unsent tile leaves the list so that a later call can ask again; the result true means
    // that it was no repeat, not that it was sent.
    if (!sent)
        m_pending.pop_back();
    else
        m_sent.push_back(t);
    return true;
}

bool TileRequests::TakeArrival(long scale, long column, long row, unsigned char provider, unsigned char view,
                               DWORD now)
{
    size_t old = 0;
    while (old < m_sent.size() && now - m_sent[old].time > TILEREQ_PENDING_MS)
        ++old;
    m_sent.erase(m_sent.begin(), m_sent.begin() + old);
    bool answered = false;
    for (size_t i = 0; i < m_sent.size(); ++i) {
        // The oldest request for the place takes the answer whatever its provider and view. After
        // requests under view 0 and then view 1, the first arrival taken under view 1 uses up the
        // view 0 entry and returns false; the second matches.
        const PendingTile& p = m_sent[i];
        if (p.scale == scale && p.column == column && p.row == row) {
            answered = p.provider == provider && p.view == view;
            m_sent.erase(m_sent.begin() + i);
            break;
        }
    }
    if (!answered)
        return false;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        const PendingTile& p = m_pending[i];
        if (p.scale == scale && p.column == column && p.row == row && p.provider == provider && p.view == view) {
            m_pending.erase(m_pending.begin() + i);
            return true;
        }
    }
    return false;
}
