// libFuzzer target for the registry archive reader, called as the Importar CAR command calls it:
// the archive's bytes read, then the themes and the summary built from what was read. Beyond
// memory errors (ASan/UBSan) it checks what the command relies on: an error text exactly when
// the file is refused, every position it would project a longitude and a latitude, the caps,
// and polygon rings that a drawing can hold.
#include "car/CarArquivo.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void emGraus(const QPointF& p)
{
    check(std::isfinite(p.x()) && std::isfinite(p.y()));
    check(std::abs(p.x()) <= 180 && std::abs(p.y()) <= 90);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const CarArquivo::Arquivo a = CarArquivo::ler(bytes);
    check(a.ok == a.mensagemErro.isEmpty());
    if (!a.ok)
        return 0;
    check(!a.feicoes.isEmpty() && a.feicoes.size() <= 100000);
    for (const CarArquivo::Feicao& f : a.feicoes)
        check(!f.tipo.isEmpty() && f.tipo == f.tipo.trimmed() && !f.geoJson.isEmpty());

    qint64 vertices = 0;
    const QList<CarArquivo::Camada> camadas = CarArquivo::camadas(a);
    check(camadas.size() <= 1000);
    for (const CarArquivo::Camada& c : camadas) {
        check(!c.tema.isEmpty());
        for (const CarArquivo::Anel& r : c.poligonos) {
            check(r.size() >= 3);
            vertices += r.size();
            for (const QPointF& p : r)
                emGraus(p);
        }
        for (const CarArquivo::Anel& l : c.linhas) {
            vertices += l.size();
            for (const QPointF& p : l)
                emGraus(p);
        }
        vertices += c.pontos.size();
        for (const QPointF& p : c.pontos)
            emGraus(p);
    }
    // The cuts to the holes add two vertices to each hole at most.
    check(vertices <= 3 * 500000);

    for (const CarArquivo::Tema& t : CarArquivo::resumir(a)) {
        check(t.quantidade > 0);
        check(t.geometria == QLatin1String("ponto") || t.geometria == QLatin1String("linha")
              || t.geometria == QString::fromUtf8("polígono"));
    }
    return 0;
}
