#include "hosted/HostedStrings.h"

namespace hosted {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"hosted_iodirect", "Cloud-Verbindung zu %S"},
    {"hosted_iodirect_displayname", "%1$S (von %2$S)"},
    {"hosted_iounknown", "Cloud-Verbindung"},
    {"hosted_ioviarelay", "Cloud-Verbindung über %S weitergeleitet"},
    {"hosted_ioviarelay_displayname", "%1$S (weitergeleitet über %2$S)"},
    {"hosted_ioviarelayto", "Cloud-Verbindung über %1$S zu %2$S weitergeleitet"},
    {"hosted_ioviarelayto_displayname", "%1$S (weitergeleitet über %2$S zu %3$S)"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"hosted_iodirect", "Conexión en la nube con %S"},
    {"hosted_iodirect_displayname", "%1$S (desde %2$S)"},
    {"hosted_iounknown", "Conexión en la nube"},
    {"hosted_ioviarelay", "Conexión en la nube retransmitida a través de %S"},
    {"hosted_ioviarelay_displayname", "%1$S (retransmitida a través de %2$S)"},
    {"hosted_ioviarelayto", "Conexión en la nube retransmitida a través de %1$S con %2$S"},
    {"hosted_ioviarelayto_displayname", "%1$S (retransmitida a través de %2$S con %3$S)"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"hosted_iodirect", "Connexion cloud à %S"},
    {"hosted_iodirect_displayname", "%1$S (depuis %2$S)"},
    {"hosted_iounknown", "Connexion cloud"},
    {"hosted_ioviarelay", "Connexion cloud relayée via %S"},
    {"hosted_ioviarelay_displayname", "%1$S (relayée via %2$S)"},
    {"hosted_ioviarelayto", "Connexion cloud relayée via %1$S à %2$S"},
    {"hosted_ioviarelayto_displayname", "%1$S (relayée via %2$S vers %3$S)"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"hosted_iodirect", "Cloud connection to %S"},
    {"hosted_iodirect_displayname", "%1$S (from %2$S)"},
    {"hosted_iounknown", "Cloud connection"},
    {"hosted_ioviarelay", "Cloud connection relayed via %S"},
    {"hosted_ioviarelay_displayname", "%1$S (relayed via %2$S)"},
    {"hosted_ioviarelayto", "Cloud connection relayed via %1$S to %2$S"},
    {"hosted_ioviarelayto_displayname", "%1$S (relayed via %2$S to %3$S)"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"hosted_iodirect", "Conexão em nuvem com %S"},
    {"hosted_iodirect_displayname", "%1$S (a partir de %2$S)"},
    {"hosted_iounknown", "Conexão em nuvem"},
    {"hosted_ioviarelay", "Conexão em nuvem retransmitida via %S"},
    {"hosted_ioviarelay_displayname", "%1$S (retransmitida via %2$S)"},
    {"hosted_ioviarelayto", "Conexão em nuvem retransmitida via %1$S com %2$S"},
    {"hosted_ioviarelayto_displayname", "%1$S (retransmitida via %2$S com %3$S)"},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

void registerStrings() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace hosted
