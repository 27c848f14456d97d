#include "crypto/CryptoStrings.h"

#include <cstring>

namespace crypto {

namespace {

const CryptoString kStrings[] = {
    {"crypto_param_rsaprivatekeyfile", "Datei, die den privaten RSA-Schlüssel enthält.",
     "Archivo que contiene la clave privada RSA.", "Fichier contenant la clé privée RSA.",
     "File containing the RSA private key.", "Arquivo contendo a chave RSA privada."},
    {"crypto_rsastore_generatingkey", "Privater Schlüssel wird generiert...",
     "Generando clave privada...", "Génération de la clé privée...", "Generating private key...",
     "Gerando chave privada..."},
    {"crypto_rsastore_generatingkeydone", "fertig", "Terminado", "terminé", "done", "concluído"},
};

}  // namespace

const CryptoString* cryptoStrings(int* count) {
  *count = static_cast<int>(sizeof kStrings / sizeof kStrings[0]);
  return kStrings;
}

const char* cryptoText(const char* id) {
  for (const CryptoString& s : kStrings)
    if (std::strcmp(s.id, id) == 0) return s.en;
  return id;
}

}  // namespace crypto
