/*
 * Turns an accent key followed by a letter into one composed keysym, and splits composed keysyms
 * back into accent and letter. The constructor loads the constant tables and then, if DeadKeyFile
 * names one, a JSON file whose deadKeys replace the built-in accent pairs and whose comps are
 * added to the compositions. processKeysym is the stateful part: it keeps a pending accent, a flag
 * for a started compose sequence and the set of keys whose releases must be swallowed, so it needs
 * key events in the order they happened. The lookups use the tables alone.
 */
#include "rfb/DeadKeyUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/Exception.h"
#include "plat/Json.h"
#include "plat/LogSrc.h"
#include "rfb/Keysym.h"

namespace rfb {

// Read in the DeadKeyUtil constructor, so a later change has effect for objects made after it.
plat::StringParameter deadKeyFile("DeadKeyFile", "File containing dead key information", "", false,
                                  nullptr, plat::kPathFlag);

namespace {

plat::LogSrc vlog("DeadKeyUtil");

using Composition = DeadKeyUtil::Composition;

// Spacing keysym -> dead keysym; the first pair for a keysym wins.
constexpr DeadKeyUtil::DeadPair kDeadKeys[] = {
    {0x60, 0xFE50},      {0x27, 0xFE51},     {0xB4, 0xFE51},      {0x1000384, 0xFE51},
    {0x5E, 0xFE52},      {0x7E, 0xFE53},     {0xAF, 0xFE54},      {0x1A2, 0xFE55},
    {0x1FF, 0xFE56},     {0x22, 0xFE57},     {0xA8, 0xFE57},      {0xB0, 0xFE58},
    {0x1BD, 0xFE59},     {0x1B7, 0xFE5A},    {0xB8, 0xFE5B},      {0x1B2, 0xFE5C},
    {0x10002DA, 0xFE58}, {0x7AE, 0x1000344}, {0x10002C6, 0xFE52}, {0x10002DC, 0xFE53},
};

// The composed letters of each keysym set: (composed, dead, base), with the
// spacing accents as a dead key on the space bar.
// Latin-1: 62
constexpr Composition kLatin1[] = {
    {0xC0, 0xFE50, 0x41},  // Agrave
    {0xC1, 0xFE51, 0x41},  // Aacute
    {0xC2, 0xFE52, 0x41},  // Acircumflex
    {0xC3, 0xFE53, 0x41},  // Atilde
    {0xC4, 0xFE57, 0x41},  // Adiaeresis
    {0xC5, 0xFE58, 0x41},  // Aring
    {0xC7, 0xFE5B, 0x43},  // Ccedilla
    {0xC8, 0xFE50, 0x45},  // Egrave
    {0xC9, 0xFE51, 0x45},  // Eacute
    {0xCA, 0xFE52, 0x45},  // Ecircumflex
    {0xCB, 0xFE57, 0x45},  // Ediaeresis
    {0xCC, 0xFE50, 0x49},  // Igrave
    {0xCD, 0xFE51, 0x49},  // Iacute
    {0xCE, 0xFE52, 0x49},  // Icircumflex
    {0xCF, 0xFE57, 0x49},  // Idiaeresis
    {0xD1, 0xFE53, 0x4E},  // Ntilde
    {0xD2, 0xFE50, 0x4F},  // Ograve
    {0xD3, 0xFE51, 0x4F},  // Oacute
    {0xD4, 0xFE52, 0x4F},  // Ocircumflex
    {0xD5, 0xFE53, 0x4F},  // Otilde
    {0xD6, 0xFE57, 0x4F},  // Odiaeresis
    {0xD9, 0xFE50, 0x55},  // Ugrave
    {0xDA, 0xFE51, 0x55},  // Uacute
    {0xDB, 0xFE52, 0x55},  // Ucircumflex
    {0xDC, 0xFE57, 0x55},  // Udiaeresis
    {0xDD, 0xFE51, 0x59},  // Yacute
    {0xE0, 0xFE50, 0x61},  // agrave
    {0xE1, 0xFE51, 0x61},  // aacute
    {0xE2, 0xFE52, 0x61},  // acircumflex
    {0xE3, 0xFE53, 0x61},  // atilde
    {0xE4, 0xFE57, 0x61},  // adiaeresis
    {0xE5, 0xFE58, 0x61},  // aring
    {0xE7, 0xFE5B, 0x63},  // ccedilla
    {0xE8, 0xFE50, 0x65},  // egrave
    {0xE9, 0xFE51, 0x65},  // eacute
    {0xEA, 0xFE52, 0x65},  // ecircumflex
    {0xEB, 0xFE57, 0x65},  // ediaeresis
    {0xEC, 0xFE50, 0x69},  // igrave
    {0xED, 0xFE51, 0x69},  // iacute
    {0xEE, 0xFE52, 0x69},  // icircumflex
    {0xEF, 0xFE57, 0x69},  // idiaeresis
    {0xF1, 0xFE53, 0x6E},  // ntilde
    {0xF2, 0xFE50, 0x6F},  // ograve
    {0xF3, 0xFE51, 0x6F},  // oacute
    {0xF4, 0xFE52, 0x6F},  // ocircumflex
    {0xF5, 0xFE53, 0x6F},  // otilde
    {0xF6, 0xFE57, 0x6F},  // odiaeresis
    {0xF9, 0xFE50, 0x75},  // ugrave
    {0xFA, 0xFE51, 0x75},  // uacute
    {0xFB, 0xFE52, 0x75},  // ucircumflex
    {0xFC, 0xFE57, 0x75},  // udiaeresis
    {0xFD, 0xFE51, 0x79},  // yacute
    {0xFF, 0xFE57, 0x79},  // ydiaeresis
    {0x60, 0xFE50, 0x20},  // grave
    {0xB4, 0xFE51, 0x20},  // acute
    {0x27, 0xFE51, 0x20},  // apostrophe
    {0x5E, 0xFE52, 0x20},  // asciicircum
    {0x7E, 0xFE53, 0x20},  // asciitilde
    {0xA8, 0xFE57, 0x20},  // diaeresis
    {0x22, 0xFE57, 0x20},  // quotedbl
    {0xB0, 0xFE58, 0x20},  // degree
    {0xB8, 0xFE5B, 0x20},  // cedilla
};
// Latin-2: 73
constexpr Composition kLatin2[] = {
    {0x1A1, 0xFE5C, 0x41},       // Aogonek
    {0x1A5, 0xFE5A, 0x4C},       // Lcaron
    {0x1A6, 0xFE51, 0x53},       // Sacute
    {0x1A9, 0xFE5A, 0x53},       // Scaron
    {0x1AA, 0xFE5B, 0x53},       // Scedilla
    {0x1AB, 0xFE5A, 0x54},       // Tcaron
    {0x1AC, 0xFE51, 0x5A},       // Zacute
    {0x1AE, 0xFE5A, 0x5A},       // Zcaron
    {0x1AF, 0xFE56, 0x5A},       // Zabovedot
    {0x1B1, 0xFE5C, 0x61},       // aogonek
    {0x1B5, 0xFE5A, 0x6C},       // lcaron
    {0x1B6, 0xFE51, 0x73},       // sacute
    {0x1B9, 0xFE5A, 0x73},       // scaron
    {0x1BA, 0xFE5B, 0x73},       // scedilla
    {0x1BB, 0xFE5A, 0x74},       // tcaron
    {0x1BC, 0xFE51, 0x7A},       // zacute
    {0x1BE, 0xFE5A, 0x7A},       // zcaron
    {0x1BF, 0xFE56, 0x7A},       // zabovedot
    {0x1C0, 0xFE51, 0x52},       // Racute
    {0x1C3, 0xFE55, 0x41},       // Abreve
    {0x1C5, 0xFE51, 0x4C},       // Lacute
    {0x1C6, 0xFE51, 0x43},       // Cacute
    {0x1C8, 0xFE5A, 0x43},       // Ccaron
    {0x1CA, 0xFE5C, 0x45},       // Eogonek
    {0x1CC, 0xFE5A, 0x45},       // Ecaron
    {0x1CD, 0xFE5A, 0x41},       // U+01CD
    {0x1CE, 0xFE5A, 0x61},       // U+01CE
    {0x1CF, 0xFE5A, 0x44},       // Dcaron
    {0x1D1, 0xFE51, 0x4E},       // Nacute
    {0x1D2, 0xFE5A, 0x4E},       // Ncaron
    {0x1D3, 0xFE5A, 0x55},       // U+01D3
    {0x1D4, 0xFE5A, 0x75},       // U+01D4
    {0x1D5, 0xFE59, 0x4F},       // Odoubleacute
    {0x1D6, 0xFE54, 0xFC},       // U+01D6
    {0x1D7, 0xFE51, 0xDC},       // U+01D7
    {0x1D8, 0xFE5A, 0x52},       // Rcaron
    {0x1D9, 0xFE58, 0x55},       // Uring
    {0x1DA, 0xFE5A, 0xFC},       // U+01DA
    {0x1DB, 0xFE59, 0x55},       // Udoubleacute
    {0x1DC, 0xFE50, 0xFC},       // U+01DC
    {0x1DE, 0xFE5B, 0x54},       // Tcedilla
    {0x1DF, 0xFE54, 0xE4},       // U+01DF
    {0x1E0, 0xFE51, 0x72},       // racute
    {0x1E1, 0xFE54, 0x1000227},  // U+01E1
    {0x1E2, 0xFE54, 0xC6},       // U+01E2
    {0x1E3, 0xFE55, 0x61},       // abreve
    {0x1E5, 0xFE51, 0x6C},       // lacute
    {0x1E6, 0xFE51, 0x63},       // cacute
    {0x1E7, 0xFE5A, 0x67},       // U+01E7
    {0x1E8, 0xFE5A, 0x63},       // ccaron
    {0x1E9, 0xFE5A, 0x6B},       // U+01E9
    {0x1EA, 0xFE5C, 0x65},       // eogonek
    {0x1EB, 0xFE5C, 0x6F},       // U+01EB
    {0x1EC, 0xFE5A, 0x65},       // ecaron
    {0x1ED, 0xFE54, 0x10001EB},  // U+01ED
    {0x1EE, 0xFE5A, 0x10001B7},  // U+01EE
    {0x1EF, 0xFE5A, 0x64},       // dcaron
    {0x1F1, 0xFE51, 0x6E},       // nacute
    {0x1F2, 0xFE5A, 0x6E},       // ncaron
    {0x1F4, 0xFE51, 0x47},       // U+01F4
    {0x1F5, 0xFE59, 0x6F},       // odoubleacute
    {0x1F8, 0xFE5A, 0x72},       // rcaron
    {0x1F9, 0xFE58, 0x75},       // uring
    {0x1FA, 0xFE51, 0xC5},       // U+01FA
    {0x1FB, 0xFE59, 0x75},       // udoubleacute
    {0x1FC, 0xFE51, 0xC6},       // U+01FC
    {0x1FD, 0xFE51, 0xE6},       // U+01FD
    {0x1FE, 0xFE5B, 0x74},       // tcedilla
    {0x1A2, 0xFE55, 0x20},       // breve
    {0x1B2, 0xFE5C, 0x20},       // ogonek
    {0x1B7, 0xFE5A, 0x20},       // caron
    {0x1BD, 0xFE59, 0x20},       // doubleacute
    {0x1FF, 0xFE56, 0x20},       // abovedot
};
// Latin-3: 19
constexpr Composition kLatin3[] = {
    {0x2A6, 0xFE52, 0x48},  // Hcircumflex
    {0x2A9, 0xFE56, 0x49},  // Iabovedot
    {0x2AB, 0xFE55, 0x47},  // Gbreve
    {0x2AC, 0xFE52, 0x4A},  // Jcircumflex
    {0x2B6, 0xFE52, 0x68},  // hcircumflex
    {0x2BB, 0xFE55, 0x67},  // gbreve
    {0x2BC, 0xFE52, 0x6A},  // jcircumflex
    {0x2C5, 0xFE56, 0x43},  // Cabovedot
    {0x2C6, 0xFE52, 0x43},  // Ccircumflex
    {0x2D5, 0xFE56, 0x47},  // Gabovedot
    {0x2D8, 0xFE52, 0x47},  // Gcircumflex
    {0x2DD, 0xFE55, 0x55},  // Ubreve
    {0x2DE, 0xFE52, 0x53},  // Scircumflex
    {0x2E5, 0xFE56, 0x63},  // cabovedot
    {0x2E6, 0xFE52, 0x63},  // ccircumflex
    {0x2F5, 0xFE56, 0x67},  // gabovedot
    {0x2F8, 0xFE52, 0x67},  // gcircumflex
    {0x2FD, 0xFE55, 0x75},  // ubreve
    {0x2FE, 0xFE52, 0x73},  // scircumflex
};
// Latin-4: 39
constexpr Composition kLatin4[] = {
    {0x3A3, 0xFE5B, 0x52},       // Rcedilla
    {0x3A5, 0xFE53, 0x49},       // Itilde
    {0x3A6, 0xFE5B, 0x4C},       // Lcedilla
    {0x3AA, 0xFE54, 0x45},       // Emacron
    {0x3AB, 0xFE5B, 0x47},       // Gcedilla
    {0x3AD, 0xFE51, 0x7E5},      // U+03AD
    {0x3AE, 0xFE51, 0x7E7},      // U+03AE
    {0x3AF, 0xFE51, 0x7E9},      // U+03AF
    {0x3B0, 0x1000344, 0x7F5},   // U+03B0
    {0x3B3, 0xFE5B, 0x72},       // rcedilla
    {0x3B5, 0xFE53, 0x69},       // itilde
    {0x3B6, 0xFE5B, 0x6C},       // lcedilla
    {0x3BA, 0xFE54, 0x65},       // emacron
    {0x3BB, 0xFE5B, 0x67},       // gcedilla
    {0x3C0, 0xFE54, 0x41},       // Amacron
    {0x3C7, 0xFE5C, 0x49},       // Iogonek
    {0x3CA, 0xFE57, 0x7E9},      // U+03CA
    {0x3CB, 0xFE57, 0x7F5},      // U+03CB
    {0x3CC, 0xFE56, 0x45},       // Eabovedot
    {0x3CD, 0xFE51, 0x7F5},      // U+03CD
    {0x3CE, 0xFE51, 0x7F9},      // U+03CE
    {0x3CF, 0xFE54, 0x49},       // Imacron
    {0x3D1, 0xFE5B, 0x4E},       // Ncedilla
    {0x3D2, 0xFE54, 0x4F},       // Omacron
    {0x3D3, 0xFE5B, 0x4B},       // Kcedilla
    {0x3D4, 0xFE57, 0x10003D2},  // U+03D4
    {0x3D9, 0xFE5C, 0x55},       // Uogonek
    {0x3DD, 0xFE53, 0x55},       // Utilde
    {0x3DE, 0xFE54, 0x55},       // Umacron
    {0x3E0, 0xFE54, 0x61},       // amacron
    {0x3E7, 0xFE5C, 0x69},       // iogonek
    {0x3EC, 0xFE56, 0x65},       // eabovedot
    {0x3EF, 0xFE54, 0x69},       // imacron
    {0x3F1, 0xFE5B, 0x6E},       // ncedilla
    {0x3F2, 0xFE54, 0x6F},       // omacron
    {0x3F3, 0xFE5B, 0x6B},       // kcedilla
    {0x3F9, 0xFE5C, 0x75},       // uogonek
    {0x3FD, 0xFE53, 0x75},       // utilde
    {0x3FE, 0xFE54, 0x75},       // umacron
};
// Latin Extended Additional: 90
constexpr Composition kLatinExtendedAdditional[] = {
    {0x1001E02, 0xFE56, 0x42},       // Babovedot
    {0x1001E03, 0xFE56, 0x62},       // babovedot
    {0x1001E0A, 0xFE56, 0x44},       // Dabovedot
    {0x1001E0B, 0xFE56, 0x64},       // dabovedot
    {0x1001E1E, 0xFE56, 0x46},       // Fabovedot
    {0x1001E1F, 0xFE56, 0x66},       // fabovedot
    {0x1001E40, 0xFE56, 0x4D},       // Mabovedot
    {0x1001E41, 0xFE56, 0x6D},       // mabovedot
    {0x1001E56, 0xFE56, 0x50},       // Pabovedot
    {0x1001E57, 0xFE56, 0x70},       // pabovedot
    {0x1001E60, 0xFE56, 0x53},       // Sabovedot
    {0x1001E61, 0xFE56, 0x73},       // sabovedot
    {0x1001E6A, 0xFE56, 0x54},       // Tabovedot
    {0x1001E6B, 0xFE56, 0x74},       // tabovedot
    {0x1001E80, 0xFE50, 0x57},       // Wgrave
    {0x1001E81, 0xFE50, 0x77},       // wgrave
    {0x1001E82, 0xFE51, 0x57},       // Wacute
    {0x1001E83, 0xFE51, 0x77},       // wacute
    {0x1001E84, 0xFE57, 0x57},       // Wdiaeresis
    {0x1001E85, 0xFE57, 0x77},       // wdiaeresis
    {0x1001EF2, 0xFE50, 0x59},       // Ygrave
    {0x1001EF3, 0xFE50, 0x79},       // ygrave
    {0x1001E8A, 0xFE56, 0x58},       // Xabovedot
    {0x1001E8B, 0xFE56, 0x78},       // xabovedot
    {0x1001E36, 0xFE60, 0x4C},       // Lbelowdot
    {0x1001E37, 0xFE60, 0x6C},       // lbelowdot
    {0x1001EA0, 0xFE60, 0x41},       // Abelowdot
    {0x1001EA1, 0xFE60, 0x61},       // abelowdot
    {0x1001EA4, 0xFE51, 0xC2},       // Acircumflexacute
    {0x1001EA5, 0xFE51, 0xE2},       // acircumflexacute
    {0x1001EA6, 0xFE50, 0xC2},       // Acircumflexgrave
    {0x1001EA7, 0xFE50, 0xE2},       // acircumflexgrave
    {0x1001EAA, 0xFE53, 0xC2},       // Acircumflextilde
    {0x1001EAB, 0xFE53, 0xE2},       // acircumflextilde
    {0x1001EAC, 0xFE52, 0x1001EA0},  // Acircumflexbelowdot
    {0x1001EAD, 0xFE52, 0x1001EA1},  // acircumflexbelowdot
    {0x1001EAE, 0xFE51, 0x1C3},      // Abreveacute
    {0x1001EAF, 0xFE51, 0x1E3},      // abreveacute
    {0x1001EB0, 0xFE50, 0x1C3},      // Abrevegrave
    {0x1001EB1, 0xFE50, 0x1E3},      // abrevegrave
    {0x1001EB4, 0xFE53, 0x1C3},      // Abrevetilde
    {0x1001EB5, 0xFE53, 0x1E3},      // abrevetilde
    {0x1001EB6, 0xFE55, 0x1001EA0},  // Abrevebelowdot
    {0x1001EB7, 0xFE55, 0x1001EA1},  // abrevebelowdot
    {0x1001EB8, 0xFE60, 0x45},       // Ebelowdot
    {0x1001EB9, 0xFE60, 0x65},       // ebelowdot
    {0x1001EBC, 0xFE53, 0x45},       // Etilde
    {0x1001EBD, 0xFE53, 0x65},       // etilde
    {0x1001EBE, 0xFE51, 0xCA},       // Ecircumflexacute
    {0x1001EBF, 0xFE51, 0xEA},       // ecircumflexacute
    {0x1001EC0, 0xFE50, 0xCA},       // Ecircumflexgrave
    {0x1001EC1, 0xFE50, 0xEA},       // ecircumflexgrave
    {0x1001EC4, 0xFE53, 0xCA},       // Ecircumflextilde
    {0x1001EC5, 0xFE53, 0xEA},       // ecircumflextilde
    {0x1001EC6, 0xFE52, 0x1001EB8},  // Ecircumflexbelowdot
    {0x1001EC7, 0xFE52, 0x1001EB9},  // ecircumflexbelowdot
    {0x1001ECA, 0xFE60, 0x49},       // Ibelowdot
    {0x1001ECB, 0xFE60, 0x69},       // ibelowdot
    {0x1001ECC, 0xFE60, 0x4F},       // Obelowdot
    {0x1001ECD, 0xFE60, 0x6F},       // obelowdot
    {0x1001ED0, 0xFE51, 0xD4},       // Ocircumflexacute
    {0x1001ED1, 0xFE51, 0xF4},       // ocircumflexacute
    {0x1001ED2, 0xFE50, 0xD4},       // Ocircumflexgrave
    {0x1001ED3, 0xFE50, 0xF4},       // ocircumflexgrave
    {0x1001ED6, 0xFE53, 0xD4},       // Ocircumflextilde
    {0x1001ED7, 0xFE53, 0xF4},       // ocircumflextilde
    {0x1001ED8, 0xFE52, 0x1001ECC},  // Ocircumflexbelowdot
    {0x1001ED9, 0xFE52, 0x1001ECD},  // ocircumflexbelowdot
    {0x1001EDA, 0xFE51, 0x10001A0},  // Ohornacute
    {0x1001EDB, 0xFE51, 0x10001A1},  // ohornacute
    {0x1001EDC, 0xFE50, 0x10001A0},  // Ohorngrave
    {0x1001EDD, 0xFE50, 0x10001A1},  // ohorngrave
    {0x1001EE0, 0xFE53, 0x10001A0},  // Ohorntilde
    {0x1001EE1, 0xFE53, 0x10001A1},  // ohorntilde
    {0x1001EE2, 0xFE60, 0x10001A0},  // Ohornbelowdot
    {0x1001EE3, 0xFE60, 0x10001A1},  // ohornbelowdot
    {0x1001EE4, 0xFE60, 0x55},       // Ubelowdot
    {0x1001EE5, 0xFE60, 0x75},       // ubelowdot
    {0x1001EE8, 0xFE51, 0x10001AF},  // Uhornacute
    {0x1001EE9, 0xFE51, 0x10001B0},  // uhornacute
    {0x1001EEA, 0xFE50, 0x10001AF},  // Uhorngrave
    {0x1001EEB, 0xFE50, 0x10001B0},  // uhorngrave
    {0x1001EEE, 0xFE53, 0x10001AF},  // Uhorntilde
    {0x1001EEF, 0xFE53, 0x10001B0},  // uhorntilde
    {0x1001EF0, 0xFE60, 0x10001AF},  // Uhornbelowdot
    {0x1001EF1, 0xFE60, 0x10001B0},  // uhornbelowdot
    {0x1001EF4, 0xFE60, 0x59},       // Ybelowdot
    {0x1001EF5, 0xFE60, 0x79},       // ybelowdot
    {0x1001EF8, 0xFE53, 0x59},       // Ytilde
    {0x1001EF9, 0xFE53, 0x79},       // ytilde
};
// Latin-9: 1
constexpr Composition kLatin9[] = {
    {0x13BE, 0xFE57, 0x59},  // Ydiaeresis
};
// Greek: 22
constexpr Composition kGreek[] = {
    {0x7A1, 0xFE51, 0x7C1},     // Greek_ALPHAaccent
    {0x7A2, 0xFE51, 0x7C5},     // Greek_EPSILONaccent
    {0x7A3, 0xFE51, 0x7C7},     // Greek_ETAaccent
    {0x7A4, 0xFE51, 0x7C9},     // Greek_IOTAaccent
    {0x7A5, 0xFE57, 0x7C9},     // Greek_IOTAdieresis
    {0x7A7, 0xFE51, 0x7CF},     // Greek_OMICRONaccent
    {0x7A8, 0xFE51, 0x7D5},     // Greek_UPSILONaccent
    {0x7A9, 0xFE57, 0x7D5},     // Greek_UPSILONdieresis
    {0x7AB, 0xFE51, 0x7D9},     // Greek_OMEGAaccent
    {0x7AE, 0xFE51, 0xA8},      // Greek_accentdieresis
    {0x7B1, 0xFE51, 0x7E1},     // Greek_alphaaccent
    {0x7B2, 0xFE51, 0x7E5},     // Greek_epsilonaccent
    {0x7B3, 0xFE51, 0x7E7},     // Greek_etaaccent
    {0x7B4, 0xFE51, 0x7E9},     // Greek_iotaaccent
    {0x7B5, 0xFE57, 0x7E9},     // Greek_iotadieresis
    {0x7B6, 0x1000344, 0x7E9},  // Greek_iotaaccentdieresis
    {0x7B7, 0xFE51, 0x7EF},     // Greek_omicronaccent
    {0x7B8, 0xFE51, 0x7F5},     // Greek_upsilonaccent
    {0x7B9, 0xFE57, 0x7F5},     // Greek_upsilondieresis
    {0x7BA, 0x1000344, 0x7F5},  // Greek_upsilonaccentdieresis
    {0x7BB, 0xFE51, 0x7F9},     // Greek_omegaaccent
    {0x7AE, 0x1000344, 0x20},   // Greek_accentdieresis
};

// X11's Multi_key, which starts a compose sequence in processKeysym.
constexpr uint32_t kMultiKey = 0xFF20;
// Follows the X11 rule for Unicode keysyms, 0x1000000 plus the code point, here U+0344. It lies
// outside the block of dead keysyms at 0xFE50, so isDeadKeysym tests for it separately.
constexpr uint32_t kDeadDialytikaTonos = 0x1000344;
// Limits rows, not values: for comps, with three cells in a row, readRows returns at most 196608
// values.
constexpr size_t kMaxEntries = 65536;

// Expands to two arguments for addTable, the pointer and the count. It needs a real array, since
// sizeof on a pointer would give a wrong count.
#define TABLE(t) t, sizeof t / sizeof t[0]

// Accepts hexadecimal text with or without the 0x prefix, as strtoull does in base 16: "fe51" and
// "0xFE51" both give 65105. A bad value throws, and read then gives up on the rest of the text.
uint32_t hexKeysym(plat::JsonValue* v) {
  const plat::JsonString& s = v->asString();
  const char* text = s.c_str();
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an older value would look
  // like a failure.
  errno = 0;
  const unsigned long long n = strtoull(text, &end, 16);
  // By itself strtoull would give 0 for an empty string, accept a sign and stop quietly at the
  // first bad character, so these cases are refused here; "FE5G" stops at the G and fails the end
  // test. The last test keeps out values that the cast to 32 bits would cut.
  if (!*text || *text == '-' || *text == '+' || *end || errno || n > 0xFFFFFFFFull)
    throw plat::ExceptionFmt("Bad keysym \"%.20s\"", text);
  return static_cast<uint32_t>(n);
}

// An array of arrays of `width` hexadecimal keysyms.
std::vector<uint32_t> readRows(plat::JsonValue& member, size_t width) {
  const plat::JsonArray& rows = member.asArray();
  // Comes before reserve, so an oversized array is refused without taking memory for its values.
  if (size_t(rows.size()) > kMaxEntries) throw plat::Exception("Too many entries");
  std::vector<uint32_t> out;
  out.reserve(size_t(rows.size()) * width);
  // Rows are laid end to end: with a width of 2, the rows "60", "FE50" and "5E", "FE52" become
  // 0x60, 0xFE50, 0x5E, 0xFE52.
  for (plat::JsonValue* row : rows.elements()) {
    const plat::JsonArray& cells = row->asArray();
    // The width must match exactly, so callers can step through the result in groups without
    // looking for a short last one.
    if (size_t(cells.size()) != width)
      throw plat::ExceptionFmt("Entry with %d values", cells.size());
    for (plat::JsonValue* cell : cells.elements()) out.push_back(hexKeysym(cell));
  }
  return out;
}

}  // namespace

// The order of the tables matters: compose takes the first match, while for decompose the entry
// added last wins. For example, 0xFE51 with 0x7E5 composes to 0x3AD from kLatin4, not to 0x7B2
// from kGreek.
DeadKeyUtil::DeadKeyUtil()
    : builtInDeadKeys_(std::begin(kDeadKeys), std::end(kDeadKeys)), active_(&builtInDeadKeys_) {
  addTable(TABLE(kLatin1));
  addTable(TABLE(kLatin2));
  addTable(TABLE(kLatin3));
  addTable(TABLE(kLatin4));
  addTable(TABLE(kLatinExtendedAdditional));
  addTable(TABLE(kLatin9));
  addTable(TABLE(kGreek));
  // The file is read after the constant tables, so its compositions come behind them in compose
  // but override them in decompose.
  const plat::String path = deadKeyFile.getValueStr();
  if (path.get() && *path.get()) readFile(path.get());
}

// Keeps the pointer and not a copy, so the entries must stay in place for as long as this object
// is used. The constant tables do, and fileComps_ is not changed once it has been passed in.
void DeadKeyUtil::addTable(const Composition* entries, size_t count) {
  tables_.emplace_back(count, entries);
  // A later entry for the same composed keysym replaces the earlier one. kGreek lists 0x7AE twice,
  // so decompose gives 0x1000344 and 0x20 for it, not 0xFE51 and 0xA8.
  for (size_t i = 0; i < count; i++) decompositions_[entries[i].composed] = entries[i];
}

// A file that cannot be opened or read, or is too large, is logged and leaves the tables as they
// were, so construction goes on with the built-in data.
void DeadKeyUtil::readFile(const char* path) {
  vlog.info("Reading dead key info from %s", path);
  // The e in the mode is a C library extension that closes the descriptor on exec, so a program
  // started meanwhile does not inherit it.
  FILE* f = fopen(path, "rbe");
  if (!f) {
    vlog.info("Error reading dead key file: %s: %s", path, strerror(errno));
    return;
  }
  // The spare byte tells a file of exactly kMaxFileBytes, which is accepted, from a longer one,
  // which fills it and makes n exceed the limit.
  std::vector<char> bytes(kMaxFileBytes + 1);
  const size_t n = fread(bytes.data(), 1, bytes.size(), f);
  // A short count from fread can mean end of file or an error, and the stream can be asked which
  // only before fclose.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed || n > kMaxFileBytes) {
    vlog.info("Error reading dead key file: %s: %s", path, failed ? "read error" : "too large");
    return;
  }
  read(bytes.data(), n);
}

// Takes both members of the JSON object as optional. A plat::Exception ends here as a log line;
// dead keys already taken from the same text stay in use when comps then fails.
void DeadKeyUtil::read(const void* data, size_t length) {
  try {
    // Tested before the length is narrowed to int32_t for the reader. readFile has made the same
    // test, but this one holds for whatever data is passed in.
    if (length > kMaxFileBytes) throw plat::Exception("too large");
    plat::JsonReader reader(data, static_cast<int32_t>(length));
    plat::JsonPtr root = plat::JsonValue::parse(reader);
    const plat::JsonObject& doc = root->asObject();
    if (plat::JsonPtr keys = doc.find("deadKeys")) {
      // The rows are parsed in full before fileDeadKeys_ is cleared, so a bad row leaves the pairs
      // in use untouched.
      const std::vector<uint32_t> v = readRows(*keys, 2);
      vlog.debug("Got %d dead keys", int(v.size() / 2));
      fileDeadKeys_.clear();
      for (size_t i = 0; i < v.size(); i += 2) {
        vlog.verbose("spacing 0x%x dead 0x%x", v[i], v[i + 1]);
        fileDeadKeys_.push_back({v[i], v[i + 1]});
      }
      // The file's list replaces the built-in pairs and is not merged with them. active_ points at
      // the vector object and not at its storage, so a later read can refill the vector without
      // leaving the pointer stale.
      active_ = &fileDeadKeys_;
    }
    plat::JsonPtr comps = doc.find("comps");
    // Compositions are taken once per object. tables_ holds the address of the storage of
    // fileComps_, and appending on a second read could move that storage and leave the pointer
    // dangling. deadKeys have no such limit and are replaced on each read.
    if (comps && !compsRead_) {
      const std::vector<uint32_t> v = readRows(*comps, 3);
      vlog.debug("Got %d comps", int(v.size() / 3));
      for (size_t i = 0; i < v.size(); i += 3) {
        vlog.verbose("comb 0x%x dead 0x%x base 0x%x", v[i], v[i + 1], v[i + 2]);
        fileComps_.push_back({v[i], v[i + 1], v[i + 2]});
      }
      compsRead_ = true;
      // Called after the last push_back, when the storage has reached its final place.
      addTable(fileComps_.data(), fileComps_.size());
    }
  } catch (plat::Exception& e) {
    vlog.info("Error reading dead key file: %s", e.msg());
  }
}

// Returns 0 when the keysym stands for no accent. Several keysyms may lead to the same one: in the
// built-in pairs both 0x27 and 0xB4 give 0xFE51.
uint32_t DeadKeyUtil::deadForSpacing(uint32_t keysym) const {
  for (const DeadPair& p : *active_)
    if (p.spacing == keysym) return p.dead;
  return 0;
}

// The reverse search takes the first pair with this dead keysym, so the order of the pairs
// decides: among the built-in ones 0xFE51 gives 0x27, not 0xB4, and 0xFE57 gives 0x22, not 0xA8.
uint32_t DeadKeyUtil::spacingForDead(uint32_t dead) const {
  for (const DeadPair& p : *active_)
    if (p.dead == dead) return p.spacing;
  return 0;
}

// Removes one accent per call: with the built-in tables 0x1001EA4 gives 0xFE51 and 0xC2, and a
// second call with 0xC2 gives 0xFE52 and 0x41. On false, dead and base keep what they held.
bool DeadKeyUtil::decompose(uint32_t composed, uint32_t& dead, uint32_t& base) const {
  auto it = decompositions_.find(composed);
  if (it == decompositions_.end()) return false;
  dead = it->second.dead;
  base = it->second.base;
  return true;
}

// Searches the tables in the order they were added and returns 0 when no entry fits. 0xFE51 with
// the space 0x20 gives 0xB4, because that entry stands before the one for 0x27 in kLatin1.
uint32_t DeadKeyUtil::compose(uint32_t dead, uint32_t base) const {
  for (const auto& [count, entries] : tables_)
    for (size_t i = 0; i < count; i++)
      if (entries[i].dead == dead && entries[i].base == base) return entries[i].composed;
  return 0;
}

// Both ends of the range belong to it: 0xFE50 and 0xFE63 count as dead, 0xFE64 does not.
bool DeadKeyUtil::isDeadKeysym(uint32_t keysym) {
  return keysym == kDeadDialytikaTonos || (keysym >= 0xFE50 && keysym <= 0xFE63);
}

// Returns true when the event is used up, with any replacement keysyms appended to out, and false
// when it is left as it came. With the built-in tables, 0xFF20 down, 0x27 down, 0x27 up and 0x65
// down all return true, and the last one appends 0xE9. out is not cleared here, so what the caller
// had in it stays.
bool DeadKeyUtil::processKeysym(uint32_t keysym, bool down, std::vector<uint32_t>& out) {
  // The press of this key was swallowed or replaced, so its release must not come through alone.
  // This has to be the first test, since the later ones would return false for the release of an
  // ordinary key. Erasing the entry lets the next press and release of the key be judged afresh.
  if (!down && consumed_.erase(keysym)) return true;
  // Press and release are both swallowed. The press merely arms the branch below, and pressing the
  // key again before another one changes nothing.
  if (keysym == kMultiKey) {
    if (down) composePending_ = true;
    return true;
  }
  // The first press after the compose key that is not a modifier names the accent. Modifiers skip
  // this branch and leave the sequence armed, so Shift can be held to reach 0x22, which the
  // built-in pairs map to 0xFE57.
  if (composePending_ && down && !keysymIsModifier(keysym)) {
    composePending_ = false;
    // A key that stands for no accent gives 0, which ends the sequence and also drops an accent
    // that was pending before it. The key itself is still swallowed.
    pendingDead_ = deadForSpacing(keysym);
    consumed_.insert(keysym);
    return true;
  }
  // One accent can be pending at a time, so a second dead key replaces the first. The release is
  // swallowed here too and needs no entry in consumed_.
  if (isDeadKeysym(keysym)) {
    if (down) pendingDead_ = keysym;
    return true;
  }
  // Without a pending accent keys pass unchanged. Modifiers and releases pass as well but leave
  // the accent pending, so 0xFE51, then Shift, then 0x41 still gives 0xC1.
  if (!pendingDead_ || keysymIsModifier(keysym) || !down) return false;
  if (uint32_t c = compose(pendingDead_, keysym)) {
    out.push_back(c);
  } else {
    // The tables have no letter for this pair, so the accent goes out as a character of its own,
    // followed by the key: with the built-in tables 0xFE50 and then 0x78 give 0x60 and 0x78.
    out.push_back(spacingForDead(pendingDead_));
    out.push_back(keysym);
  }
  // The accent is spent on this one press, whether or not it combined with the key; the next key
  // passes unchanged.
  pendingDead_ = 0;
  // out has taken the place of this press, so the matching release is noted here for the first
  // test of this method to swallow.
  consumed_.insert(keysym);
  return true;
}

}  // namespace rfb
