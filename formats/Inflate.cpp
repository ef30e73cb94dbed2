#include "Inflate.h"

namespace Inflate {

QByteArray rawDeflate(const QByteArray&, int, int)
{
    return QByteArray();  // decoder not written yet
}

}  // namespace Inflate
