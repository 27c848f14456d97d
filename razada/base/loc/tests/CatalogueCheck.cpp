/*
 * Checks catalogues with expectations that carry on after a failure, so one run lists all the
 * deviations it meets. The form check first walks each language in table order and collects its
 * texts by identifier, then compares the other languages with English in both directions. The
 * store check looks each entry up again through Localize.
 */
#include "CatalogueCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "loc/Localize.h"
#include "plat/Utf8.h"

namespace loctest {

namespace {

// The conversions of a text in order of appearance, "%%" left out.
std::vector<std::string> conversions(const char* text) {
  std::vector<std::string> out;
  for (const char* p = text; (p = std::strchr(p, '%'));) {
    // Both signs are skipped together; otherwise the second one in "%%D" would be taken for the
    // start of a conversion.
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    const char* end = p + 1;
    while (*end && !std::strchr("DSX", *end)) end++;
    // A conversion without a closing D, S or X takes the rest of the text, and the search then
    // stops at the terminator.
    out.emplace_back(p, *end ? end + 1 : end);
    p = *end ? end + 1 : end;
  }
  // Sorting lets a translation reorder its arguments: "%2$S, %1$S" yields the same list as "%1$S,
  // %2$S".
  std::sort(out.begin(), out.end());
  return out;
}

bool endsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The length is tested first because the unsigned subtraction would wrap for a string shorter
  // than the suffix.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

size_t checkCatalogue(const loc::Catalogue& catalogue, const char* prefix,
                      const std::set<std::string>& englishOnly) {
  const char* const order[] = {"de", "es", "fr", "en", "pt"};
  EXPECT_EQ(catalogue.count, 5u);
  std::map<std::string, std::map<std::string, std::string>> byLanguage;
  // The bound of 5 keeps order[l] in range even when the count expectation above has failed.
  for (size_t l = 0; l < catalogue.count && l < 5; l++) {
    const loc::CatalogueLanguage& lang = catalogue.languages[l];
    EXPECT_STREQ(lang.language, order[l]);
    for (size_t i = 0; i < lang.count; i++) {
      const loc::CatalogueEntry& e = lang.entries[i];
      if (i > 0) {
        // Strictly ascending, so a duplicate identifier fails as well.
        EXPECT_LT(std::strcmp(lang.entries[i - 1].id, e.id), 0)
            << lang.language << ": " << e.id << " out of order";
      }
      EXPECT_EQ(std::strncmp(e.id, prefix, std::strlen(prefix)), 0) << e.id;
      EXPECT_EQ(
          std::strspn(e.id, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
          std::strlen(e.id))
          << e.id;
      EXPECT_TRUE(e.text && *e.text) << lang.language << " " << e.id;
      EXPECT_TRUE(plat::isValidUtf8(e.text)) << lang.language << " " << e.id;
      byLanguage[lang.language][e.id] = e.text;
    }
  }
  const auto& en = byLanguage["en"];
  for (const auto& [id, text] : en) {
    // Both suffixes are five characters long, so cutting five and adding the other one gives the
    // partner's identifier.
    if (endsWith(id, "_sing")) {
      EXPECT_TRUE(en.count(id.substr(0, id.size() - 5) + "_many")) << id;
    }
    if (endsWith(id, "_many")) {
      EXPECT_TRUE(en.count(id.substr(0, id.size() - 5) + "_sing")) << id;
    }
  }
  for (const char* lang : order) {
    if (std::strcmp(lang, "en") == 0) continue;
    const auto& texts = byLanguage[lang];
    for (const auto& [id, text] : en) {
      auto it = texts.find(id);
      if (englishOnly.count(id)) {
        EXPECT_EQ(it, texts.end()) << lang << " has English-only " << id;
        continue;
      }
      if (it == texts.end()) {
        ADD_FAILURE() << lang << " lacks " << id;
        continue;
      }
      EXPECT_EQ(conversions(it->second.c_str()), conversions(text.c_str())) << lang << " " << id;
    }
    // The loop above finds missing identifiers; this one finds those that English does not have.
    for (const auto& [id, text] : texts) EXPECT_TRUE(en.count(id)) << lang << " only: " << id;
  }
  return en.size();
}

void expectTextsInStore(const loc::Catalogue& catalogue) {
  for (size_t l = 0; l < catalogue.count; l++) {
    const loc::CatalogueLanguage& lang = catalogue.languages[l];
    // EXPECT_EQ on two C strings compares addresses, so an equal copy of a text in the store fails
    // too.
    for (size_t i = 0; i < lang.count; i++)
      EXPECT_EQ(loc::Localize::instance().tableText(lang.language, lang.entries[i].id),
                lang.entries[i].text)
          << lang.language << " " << lang.entries[i].id;
  }
}

}  // namespace loctest
