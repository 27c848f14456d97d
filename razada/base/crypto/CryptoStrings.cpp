#include "crypto/CryptoStrings.h"

namespace crypto {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"crypto_param_rsaprivatekeyfile", "Datei, die den privaten RSA-Schlüssel enthält."},
    {"crypto_rsastore_generatingkey", "Privater Schlüssel wird generiert..."},
    {"crypto_rsastore_generatingkeydone", "fertig"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"crypto_param_rsaprivatekeyfile", "Archivo que contiene la clave privada RSA."},
    {"crypto_rsastore_generatingkey", "Generando clave privada..."},
    {"crypto_rsastore_generatingkeydone", "Terminado"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"crypto_param_rsaprivatekeyfile", "Fichier contenant la clé privée RSA."},
    {"crypto_rsastore_generatingkey", "Génération de la clé privée..."},
    {"crypto_rsastore_generatingkeydone", "terminé"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"crypto_param_rsaprivatekeyfile", "File containing the RSA private key."},
    {"crypto_rsastore_generatingkey", "Generating private key..."},
    {"crypto_rsastore_generatingkeydone", "done"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"crypto_param_rsaprivatekeyfile", "Arquivo contendo a chave RSA privada."},
    {"crypto_rsastore_generatingkey", "Gerando chave privada..."},
    {"crypto_rsastore_generatingkeydone", "concluído"},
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

}  // namespace crypto
