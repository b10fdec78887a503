// A host's URID map for the benchmarks: each URI gets the next number the first time it is
// asked for, and the same number after. Not for real-time use.
#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <string>

class UridTable {
public:
    UridTable()
        : m_Map{this, [](LV2_URID_Map_Handle h, const char* uri) {
                    return static_cast<UridTable*>(h)->Id(uri);
                }} {}
    UridTable(const UridTable&) = delete;
    UridTable& operator=(const UridTable&) = delete;

    LV2_URID_Map* Get() { return &m_Map; }
    LV2_URID Id(const char* uri) {
        return m_Ids.emplace(uri, LV2_URID(m_Ids.size() + 1)).first->second;
    }

private:
    std::map<std::string, LV2_URID> m_Ids;
    LV2_URID_Map m_Map;
};
