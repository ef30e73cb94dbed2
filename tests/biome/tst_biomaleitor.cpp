#include "BiomaImovel.h"

#include <QtTest>

class TstBiomaLeitor : public QObject {
    Q_OBJECT
private slots:
    void semArquivo();
};

void TstBiomaLeitor::semArquivo()
{
    const Bioma::Leitura r = Bioma::lerArquivo(QStringLiteral("/nonexistent/x.shp"), QRectF(-50, -20, 1, 1));
    QVERIFY(r.feicoes.isEmpty());
}

QTEST_GUILESS_MAIN(TstBiomaLeitor)
#include "tst_biomaleitor.moc"
