#pragma once

#include "loc/Catalogue.h"

namespace ft {

// The file-sharing texts ("ft_") in five languages; later calls only count.
void registerMessages();
const loc::Catalogue& catalogue();

}  // namespace ft
