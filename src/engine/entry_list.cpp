// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/entry_list.h"

#include <algorithm>

namespace tavrel::engine {

void EntryList::AppendName(std::string_view name)
{
    Entry entry;
    entry.name = std::string(name);
    m_entries.push_back(std::move(entry));
}

bool EntryList::RemoveFirstNamed(std::string_view name)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [name](const Entry& entry) { return entry.name == name; });
    if (found == m_entries.end())
        return false;
    m_entries.erase(found);
    return true;
}

std::vector<std::string> EntryList::names() const
{
    std::vector<std::string> result;
    result.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        result.push_back(entry.name);
    return result;
}

namespace {

// Which of a list's `count` names (`nameAt(i)`) are left when each of `exclusionCount` names
// (`exclusionAt(j)`, in order) takes the first entry of its name still left, as removing one by
// one would: in n log n time and a few bytes per entry. Empty when nothing is taken.
template <typename NameAt, typename ExclusionAt>
std::vector<char> keptAfter(std::size_t count, NameAt nameOf, std::size_t exclusionCount,
                            ExclusionAt exclusionOf, const NameKey& key)
{
    if (exclusionCount == 0 || count == 0)
        return {};
    // The list's names are looked up as views of its own entries; only folded names need
    // storage of their own.
    std::vector<std::string> folded;
    if (key) {
        folded.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            folded.push_back(key(nameOf(i)));
    }
    auto nameAt = [&](std::size_t i) -> std::string_view {
        return key ? std::string_view(folded[i]) : nameOf(i);
    };
    // The list's positions sorted by name, equal names in list order.
    std::vector<uint32_t> order(count);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return nameAt(a) < nameAt(b); });
    std::vector<uint32_t> takenFromGroup(order.size(), 0); // by the position where a name's group starts
    std::vector<char> keep(count, 1);
    std::string exclusionKey;
    for (std::size_t j = 0; j < exclusionCount; ++j) {
        std::string_view name = exclusionOf(j);
        if (key) {
            exclusionKey = key(name);
            name = exclusionKey;
        }
        const auto first =
            std::lower_bound(order.begin(), order.end(), name,
                             [&](uint32_t at, std::string_view wanted) { return nameAt(at) < wanted; });
        const auto group = static_cast<std::size_t>(first - order.begin());
        if (group == order.size())
            continue; // past every name of the list
        const std::size_t next = group + takenFromGroup[group];
        if (next >= order.size() || nameAt(order[next]) != name)
            continue; // none of that name, or none left
        keep[order[next]] = 0;
        ++takenFromGroup[group];
    }
    return keep;
}

void keepPositions(std::vector<uint32_t>& list, const std::vector<char>& keep)
{
    if (keep.empty())
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (keep[i] != 0)
            list[kept++] = list[i];
    list.resize(kept);
}

} // namespace

void Subtract(EntryList& list, const EntryList& exclusions, const NameKey& key)
{
    const std::vector<char> keep = keptAfter(
        list.size(), [&](std::size_t i) -> std::string_view { return list[i].name; }, exclusions.size(),
        [&](std::size_t j) -> std::string_view { return exclusions[j].name; }, key);
    if (!keep.empty())
        list.KeepWhere(keep);
}

void Subtract(std::vector<uint32_t>& list, const std::vector<platform::DirEntry>& listing,
              const EntryList& exclusions, const NameKey& key)
{
    keepPositions(list,
                  keptAfter(
                      list.size(), [&](std::size_t i) -> std::string_view { return listing[list[i]].name; },
                      exclusions.size(),
                      [&](std::size_t j) -> std::string_view { return exclusions[j].name; }, key));
}

void Subtract(std::vector<uint32_t>& list, const std::vector<platform::DirEntry>& listing,
              const std::vector<uint32_t>& exclusions)
{
    keepPositions(list,
                  keptAfter(
                      list.size(), [&](std::size_t i) -> std::string_view { return listing[list[i]].name; },
                      exclusions.size(),
                      [&](std::size_t j) -> std::string_view { return listing[exclusions[j]].name; }, {}));
}

void EntryList::KeepWhere(const std::vector<char>& keep)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (keep[i] != 0) {
            if (kept != i)
                m_entries[kept] = std::move(m_entries[i]);
            ++kept;
        }
    m_entries.resize(kept);
}

} // namespace tavrel::engine
