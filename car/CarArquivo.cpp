#include "CarArquivo.h"

namespace CarArquivo {

const QStringList kHabilitados{QStringLiteral("SP")};

}  // namespace CarArquivo
