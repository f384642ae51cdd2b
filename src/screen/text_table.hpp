#pragma once
// The catalogue of texts as the build made it from po/: the German msgids and
// every translation, both as UTF-8.

#include <span>

#include "screen/text_id.hpp"

namespace s2 {

// One translation: its language (as in LINGUAS, "en") and a text for each
// TextId, nullptr where the German text stands in.
struct CatalogueLanguage {
    const char* language;
    const char* const* texts;
};

// The German texts, one for each TextId.
std::span<const char* const, TextCount> CatalogueGerman();
// Every translation the build carries.
std::span<const CatalogueLanguage> CatalogueTranslations();

}  // namespace s2
