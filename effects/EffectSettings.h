// An effect's settings declared once. A settings struct lists its stored fields in a table, each with its name,
// its member and the least and greatest value it may hold:
//
//     struct Settings {
//         double delay = 0.5;
//         int32_t echoes = 1;
//         static constexpr auto Fields()
//         {
//             return SettingsTable(Field("delay", &Settings::delay, 0.0001, 2.0),
//                                  Field("echoes", &Settings::echoes, 1, 10));
//         }
//     };
//
// From the table come the range check every record passes before it is taken (a floating field must also be a
// number), LockedSettings, the one lock that guards the settings together with the state they drive, and the stored
// record (SettingsRecord.h). The member initialisers are the defaults.
#pragma once

#include "effects/EffectMath.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// What a field holds: one value, or a fixed array of values of one kind, stored one after another.
template <class T> struct SettingValues {
    using Element = T;
    template <class V, class F> static void ForEach(V& value, F&& f) { f(value); }
};
template <class E, size_t N> struct SettingValues<std::array<E, N>> {
    using Element = E;
    template <class V, class F> static void ForEach(V& values, F&& f)
    {
        for (auto& value : values)
            f(value);
    }
};

// One stored field: its name (for messages and tests), its member and the range of each of its values (both ends
// included).
template <class S, class T> struct SettingField {
    using Element = typename SettingValues<T>::Element;

    const char* name;
    T S::*member;
    Element min;
    Element max;

    bool Holds(const S& settings) const
    {
        bool within = true;
        SettingValues<T>::ForEach(settings.*member, [&](const Element& value) {
            if constexpr (std::is_floating_point_v<Element>)
                within = within && InRange(value, min, max);
            else
                within = within && value >= min && value <= max;
        });
        return within;
    }
};

// A field of the table; the range is given in the type of the member's values.
template <class S, class T>
constexpr SettingField<S, T> Field(const char* name, T S::*member, typename SettingValues<T>::Element min,
                                   typename SettingValues<T>::Element max)
{
    return {name, member, min, max};
}

template <class S, class... T> struct SettingFieldTable {
    std::tuple<SettingField<S, T>...> fields;

    static constexpr int Count = static_cast<int>(sizeof...(T));
    // The bytes of the first n fields in the record.
    static constexpr int BytesOf(int n)
    {
        constexpr int sizes[] = {static_cast<int>(sizeof(T))..., 0};
        int bytes = 0;
        for (int i = 0; i < n && i < Count; ++i)
            bytes += sizes[i];
        return bytes;
    }
    static constexpr int Bytes = BytesOf(Count);

    // Calls visit(field) for the first n fields, in order.
    template <class Visit> void ForEach(int n, Visit&& visit) const
    {
        std::apply(
            [&](const auto&... field) {
                int i = 0;
                ((i++ < n ? static_cast<void>(visit(field)) : void()), ...);
            },
            fields);
    }
};

template <class S, class... T> constexpr SettingFieldTable<S, T...> SettingsTable(SettingField<S, T>... fields)
{
    return {{fields...}};
}

namespace SettingsRecord {

template <class S> using Table = decltype(S::Fields());

// The name of the first field outside its range, or null when every field lies within its range.
template <class S> const char* OutOfRange(const S& settings)
{
    const char* name = nullptr;
    S::Fields().ForEach(Table<S>::Count, [&](const auto& field) {
        if (!name && !field.Holds(settings))
            name = field.name;
    });
    return name;
}

// Every field within its range, and the fields consistent with one another where the struct says what that means
// (a member bool Consistent() const, for ranges that hang on another field).
template <class S> bool Valid(const S& settings)
{
    if constexpr (requires { settings.Consistent(); })
        return OutOfRange(settings) == nullptr && settings.Consistent();
    else
        return OutOfRange(settings) == nullptr;
}

// A list of records of one kind (as many as the user made): every record valid.
template <class S> bool Valid(const std::vector<S>& list)
{
    return std::all_of(list.begin(), list.end(), [](const S& settings) { return Valid(settings); });
}

} // namespace SettingsRecord

// An effect's settings (a struct with a field table, or a list of such records) and the lock that guards them. The page
// changes them on the main thread while a preview reads on the playback thread: the effect holds Lock() for a whole
// block, and everything the settings drive (derived values, filter states) is guarded by the same lock.
template <class S> class LockedSettings {
public:
    LockedSettings() = default;
    explicit LockedSettings(const S& initial) : value(initial) {}
    LockedSettings(const LockedSettings&) = delete;
    LockedSettings& operator=(const LockedSettings&) = delete;

    // A copy of the settings as they stand.
    S Get() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return value;
    }

    // Takes the settings when they are valid (SettingsRecord::Valid), then, still under the lock, runs then(before)
    // with the settings they replaced, for the state they drive. False, and nothing changed, for settings out of
    // range.
    template <class Then> bool Set(const S& wanted, Then&& then)
    {
        if (!SettingsRecord::Valid(wanted))
            return false;
        std::lock_guard<std::mutex> hold(lock);
        const S before = value;
        value = wanted;
        then(before);
        return true;
    }
    bool Set(const S& wanted)
    {
        return Set(wanted, [](const S&) {});
    }

    // The lock Get and Set take; the effect holds it while it reads or changes what the settings drive.
    std::mutex& Lock() const { return lock; }

    // The settings, for one who holds Lock().
    const S& operator*() const { return value; }
    S& operator*() { return value; }
    const S* operator->() const { return &value; }
    S* operator->() { return &value; }

private:
    mutable std::mutex lock;
    S value;
};
