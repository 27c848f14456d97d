/*
 * Holds the translated texts for remote capture and playback and hands them to the translation
 * store through registerStrings, while catalogue exposes the same constant table directly.
 */
#include "rtp/RtpStrings.h"

namespace rtp {

namespace {

uint32_t gCount = 0;

// Identifiers in ascending byte order within each language.
constexpr loc::CatalogueEntry kDe[] = {
    {"rtp_remote_capture_for", "Remote-Erfassung von %S"},
    {"rtp_remote_playback_from", "Remote-Audio von %S"},
};

// The tables share the same two identifiers and each text keeps one %S, so a new text needs an
// entry in all five.
constexpr loc::CatalogueEntry kEs[] = {
    {"rtp_remote_capture_for", "Captura remota para %S"},
    {"rtp_remote_playback_from", "Audio remoto desde %S"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"rtp_remote_capture_for", "Capture à distance pour %S"},
    {"rtp_remote_playback_from", "Audio à distance de %S"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"rtp_remote_capture_for", "Remote capture for %S"},
    {"rtp_remote_playback_from", "Remote audio from %S"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"rtp_remote_capture_for", "Captura remota para %S"},
    {"rtp_remote_playback_from", "Áudio remoto de %S"},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// The language count comes from the array, now 5, so a further LOC_CATALOGUE_LANGUAGE row needs no
// change here.
constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

void registerStrings() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace rtp
