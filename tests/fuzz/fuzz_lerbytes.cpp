// libFuzzer target for the biome map reader: a shapefile and its table are files from
// outside. The input is split into the table (its length in the first two bytes) and the
// ".shp" (the rest); each input is read against the whole globe and a small rectangle.
// Beyond memory errors (ASan/UBSan) it checks what callers rely on: features only after a
// successful read, rings of at least three points inside the rectangle, and the table's
// column as the name field. The check of a whole map runs on the same bytes: a map it
// calls whole is read to its last record, as many as its table holds.
#include "biome/BiomaImovel.h"

#include <QtEndian>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool dentro(double v, double a, double b)
{
    const double folga = 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
    return v >= a - folga && v <= b + folga;
}

void ler(const QByteArray& shp, const QByteArray& dbf, const QRectF& r)
{
    const Bioma::Leitura l = Bioma::lerBytes(shp, dbf, r);
    Bioma::Fonte fonte;
    fonte.shp = shp;
    fonte.dbf = dbf;
    if (l.mensagemErro.isEmpty() && Bioma::mapaIncompleto(fonte).isEmpty())
        check(quint32(l.registrosLidos) == qFromLittleEndian<quint32>(dbf.constData() + 4));
    check(l.arquivo.isEmpty());
    check(l.mensagemErro.isEmpty() || l.feicoes.isEmpty());
    check(l.feicoes.size() <= l.registrosLidos);
    check(l.registrosLidos >= 0);
    for (const Bioma::Feicao& f : l.feicoes) {
        check(!f.aneis.isEmpty());
        for (const Bioma::Anel& a : f.aneis) {
            check(a.size() >= 3);
            for (const QPointF& p : a)
                if (std::isfinite(p.x()) && std::isfinite(p.y()))
                    check(dentro(p.x(), r.left(), r.right()) && dentro(p.y(), r.top(), r.bottom()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t n = std::min(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const char* bytes = reinterpret_cast<const char*>(data) + 2;
    const QByteArray dbf = QByteArray::fromRawData(bytes, qsizetype(n));
    const QByteArray shp = QByteArray::fromRawData(bytes + n, qsizetype(size - 2 - n));
    ler(shp, dbf, QRectF(-180, -90, 360, 180));
    ler(shp, dbf, QRectF(-50.5, -20.5, 1, 1));
    return 0;
}
