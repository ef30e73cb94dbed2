#include "BiomaImovel.h"

namespace Bioma {

void converter(QVector<Feicao>&, const std::function<QPointF(const QPointF&)>&) {}
double areaPoligono(const Anel&) { return 0; }
QRectF caixaDeInteresse(const Anel&, double) { return {}; }
QColor corDoBioma(const QString&) { return {}; }
QString numero(double, int) { return {}; }
QString textoFonte(const Leitura&, const Leitura*) { return {}; }
QString textoBloco(const Resultado&) { return {}; }
double areaInterseccao(const Anel&, const Aneis&) { return 0; }
Resultado cruzar(const Anel&, const QVector<Feicao>&, const QVector<Feicao>*) { return {}; }

}  // namespace Bioma
