#include "product/ProductStrings.h"

namespace product {

namespace {

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"product_about_fmt", "Über Tessaly Rezuroz %S"},
    {"product_ack_intro", "Danksagungen an Dritte finden Sie unter:"},
    {"product_copyright", "Copyright © 2002–2025 Tessaly Ltd. Alle Rechte vorbehalten."},
    {"product_further_info",
     "Informationen zu den Produkten von Tessaly Rezuroz finden Sie unter "
     "https://www.tessaly.com."},
    {"product_info_marked_up_fmt",
     "<div style=\"text-align:left\">Informationen zu den Produkten von Tessaly Rezuroz finden Sie "
     "unter <a href=\"https://www.tessaly.com\">www.tessaly.com</a>.</div><div "
     "style=\"text-align:left\">Klicken Sie <a href=\"%S\">hier</a> für Danksagungen an "
     "Dritte.</div>"},
    {"product_patents",
     "Tessaly Rezuroz ist durch Patente geschützt; siehe https://www.tessaly.com/patents."},
    {"product_trademarks", "Tessaly® und Rezuroz® sind eingetragene Marken von Tessaly Ltd."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"product_about_fmt", "Acerca de Tessaly Rezuroz %S"},
    {"product_ack_intro", "Para ver los reconocimientos a terceros, consulte:"},
    {"product_copyright", "Copyright © 2002–2025 Tessaly Ltd. Todos los derechos reservados."},
    {"product_further_info",
     "Consulte https://www.tessaly.com para obtener información sobre los productos Tessaly "
     "Rezuroz."},
    {"product_info_marked_up_fmt",
     "<div style=\"text-align:left\">Consulte <a "
     "href=\"https://www.tessaly.com\">www.tessaly.com</a> para obtener información sobre los "
     "productos Tessaly Rezuroz.</div><div style=\"text-align:left\">Haga clic <a "
     "href=\"%S\">aquí</a> para ver los reconocimientos a terceros.</div>"},
    {"product_patents",
     "Tessaly Rezuroz está protegido por patentes; consulte https://www.tessaly.com/patents."},
    {"product_trademarks",
     "Tessaly® y Rezuroz® son marcas comerciales registradas de Tessaly Ltd."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"product_about_fmt", "À propos de Tessaly Rezuroz %S"},
    {"product_ack_intro", "Pour les mentions relatives aux tiers, voir :"},
    {"product_copyright", "Copyright © 2002–2025 Tessaly Ltd. Tous droits réservés."},
    {"product_further_info",
     "Consultez https://www.tessaly.com pour en savoir plus sur les produits Tessaly Rezuroz."},
    {"product_info_marked_up_fmt",
     "<div style=\"text-align:left\">Consultez <a "
     "href=\"https://www.tessaly.com\">www.tessaly.com</a> pour en savoir plus sur les produits "
     "Tessaly Rezuroz.</div><div style=\"text-align:left\">Cliquez <a href=\"%S\">ici</a> pour les "
     "mentions relatives aux tiers.</div>"},
    {"product_patents",
     "Tessaly Rezuroz est protégé par des brevets ; voir https://www.tessaly.com/patents."},
    {"product_trademarks", "Tessaly® et Rezuroz® sont des marques déposées de Tessaly Ltd."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"product_about_fmt", "About Tessaly Rezuroz %S"},
    {"product_ack_intro", "For third party acknowledgements see:"},
    {"product_copyright", "Copyright © 2002–2025 Tessaly Ltd. All rights reserved."},
    {"product_further_info",
     "See https://www.tessaly.com for information on the Tessaly Rezuroz family of products."},
    {"product_info_marked_up_fmt",
     "<div style=\"text-align:left\">See <a href=\"https://www.tessaly.com\">www.tessaly.com</a> "
     "for information on the Tessaly Rezuroz family of products.</div><div "
     "style=\"text-align:left\">Click <a href=\"%S\">here</a> for third party "
     "acknowledgements.</div>"},
    {"product_patents",
     "Tessaly Rezuroz is protected by patents; see https://www.tessaly.com/patents."},
    {"product_trademarks", "Tessaly® and Rezuroz® are registered trademarks of Tessaly Ltd."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"product_about_fmt", "Sobre o Tessaly Rezuroz %S"},
    {"product_ack_intro", "Para ver os agradecimentos a terceiros, consulte:"},
    {"product_copyright", "Copyright © 2002–2025 Tessaly Ltd. Todos os direitos reservados."},
    {"product_further_info",
     "Consulte https://www.tessaly.com para obter informações sobre os produtos Tessaly Rezuroz."},
    {"product_info_marked_up_fmt",
     "<div style=\"text-align:left\">Consulte <a "
     "href=\"https://www.tessaly.com\">www.tessaly.com</a> para obter informações sobre os "
     "produtos Tessaly Rezuroz.</div><div style=\"text-align:left\">Clique <a href=\"%S\">aqui</a> "
     "para ver os agradecimentos a terceiros.</div>"},
    {"product_patents",
     "O Tessaly Rezuroz é protegido por patentes; consulte https://www.tessaly.com/patents."},
    {"product_trademarks", "Tessaly® e Rezuroz® são marcas registradas da Tessaly Ltd."},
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

}  // namespace product
