#pragma once

#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>

struct d_req;

namespace mirel {

// The requests a window or workflow started itself, each with what it is
// waiting for. Commands answer every listener with the request's id, so a
// listener keeps its own requests apart from those of other users of the
// same command (a second dialog, a button) by this map.
template <typename T>
class PendingRequests {
public:
    void add(const d_req* request, T what) { _items.insert(request, std::move(what)); }

    // The request's entry, taken out; nothing when the request is not ours.
    std::optional<T> take(const d_req* request) {
        auto it = _items.find(request);
        if (it == _items.end()) return std::nullopt;
        std::optional<T> what(std::move(it.value()));
        _items.erase(it);
        return what;
    }

    template <typename Predicate>
    bool any(Predicate predicate) const {
        return std::any_of(_items.cbegin(), _items.cend(), predicate);
    }

    bool isEmpty() const { return _items.isEmpty(); }
    int size() const { return _items.size(); }

private:
    QHash<const d_req*, T> _items;
};

} // namespace mirel
