#include "qvutil/QvutilStrings.h"

namespace qvutil {

namespace {

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"qvutil_editmenu_copy", "Kopieren"},
    {"qvutil_editmenu_cut", "Ausschneiden"},
    {"qvutil_editmenu_paste", "Einsetzen"},
    {"qvutil_editmenu_select_all", "Alles auswählen"},
    {"qvutil_param_leftcmdkey",
     "Legt die Belegung der linken Befehlstaste fest: Alt_L, Alt_R, Super_L (Windows-Taste), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_leftoptkey",
     "Legt die Belegung der linken Wahltaste fest: Alt_L, Alt_R, Super_L (Windows-Taste), Super_R, "
     "ExtendedChars (AltGr)."},
    {"qvutil_param_rightcmdkey",
     "Legt die Belegung der rechten Befehlstaste fest: Alt_L, Alt_R, Super_L (Windows-Taste), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_rightoptkey",
     "Legt die Belegung der rechten Wahltaste fest: Alt_L, Alt_R, Super_L (Windows-Taste), "
     "Super_R, ExtendedChars (AltGr)."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"qvutil_editmenu_copy", "Copiar"},
    {"qvutil_editmenu_cut", "Cortar"},
    {"qvutil_editmenu_paste", "Pegar"},
    {"qvutil_editmenu_select_all", "Seleccionar todo"},
    {"qvutil_param_leftcmdkey",
     "Especifica la asignación de la tecla Comando izquierda: Alt_L, Alt_R, Super_L (tecla "
     "Windows), Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_leftoptkey",
     "Especifica la asignación de la tecla Opción izquierda: Alt_L, Alt_R, Super_L (tecla "
     "Windows), Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_rightcmdkey",
     "Especifica la asignación de la tecla Comando derecha: Alt_L, Alt_R, Super_L (tecla Windows), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_rightoptkey",
     "Especifica la asignación de la tecla Opción derecha: Alt_L, Alt_R, Super_L (tecla Windows), "
     "Super_R, ExtendedChars (AltGr)."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"qvutil_editmenu_copy", "Copier"},
    {"qvutil_editmenu_cut", "Couper"},
    {"qvutil_editmenu_paste", "Coller"},
    {"qvutil_editmenu_select_all", "Tout sélectionner"},
    {"qvutil_param_leftcmdkey",
     "Indique l’affectation de la touche Commande gauche : Alt_L, Alt_R, Super_L (touche Windows), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_leftoptkey",
     "Indique l’affectation de la touche Option gauche : Alt_L, Alt_R, Super_L (touche Windows), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_rightcmdkey",
     "Indique l’affectation de la touche Commande droite : Alt_L, Alt_R, Super_L (touche Windows), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_rightoptkey",
     "Indique l’affectation de la touche Option droite : Alt_L, Alt_R, Super_L (touche Windows), "
     "Super_R, ExtendedChars (AltGr)."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"qvutil_editmenu_copy", "Copy"},
    {"qvutil_editmenu_cut", "Cut"},
    {"qvutil_editmenu_paste", "Paste"},
    {"qvutil_editmenu_select_all", "Select All"},
    {"qvutil_param_leftcmdkey",
     "Specify the mapping of the left Command key: Alt_L, Alt_R, Super_L (Windows key), Super_R, "
     "ExtendedChars (AltGr)."},
    {"qvutil_param_leftoptkey",
     "Specify the mapping of the left Option key: Alt_L, Alt_R, Super_L (Windows key), Super_R, "
     "ExtendedChars (AltGr)."},
    {"qvutil_param_rightcmdkey",
     "Specify the mapping of the right Command key: Alt_L, Alt_R, Super_L (Windows key), Super_R, "
     "ExtendedChars (AltGr)."},
    {"qvutil_param_rightoptkey",
     "Specify the mapping of the right Option key: Alt_L, Alt_R, Super_L (Windows key), Super_R, "
     "ExtendedChars (AltGr)."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"qvutil_editmenu_copy", "Copiar"},
    {"qvutil_editmenu_cut", "Recortar"},
    {"qvutil_editmenu_paste", "Colar"},
    {"qvutil_editmenu_select_all", "Selecionar Tudo"},
    {"qvutil_param_leftcmdkey",
     "Especifica o mapeamento da tecla Command esquerda: Alt_L, Alt_R, Super_L (tecla Windows), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_leftoptkey",
     "Especifica o mapeamento da tecla Option esquerda: Alt_L, Alt_R, Super_L (tecla Windows), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_rightcmdkey",
     "Especifica o mapeamento da tecla Command direita: Alt_L, Alt_R, Super_L (tecla Windows), "
     "Super_R, ExtendedChars (AltGr)."},
    {"qvutil_param_rightoptkey",
     "Especifica o mapeamento da tecla Option direita: Alt_L, Alt_R, Super_L (tecla Windows), "
     "Super_R, ExtendedChars (AltGr)."},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

void registerMessages() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace qvutil
