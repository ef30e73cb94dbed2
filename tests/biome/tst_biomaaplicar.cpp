// The Aplicar step of the biome window through the stand-in host: the biome
// layers replaced with their rings and labels, the law layer, the source note,
// the record and the identification-block field, the status line and the
// window closing; and a drawing that is gone or no longer active left alone.
#include "JanelaBioma.h"

#include <QDate>
#include <QPointer>
#include <QPolygonF>
#include <QTemporaryDir>

#include <cmath>

using namespace JanelaBioma;

namespace {

// The shares that the geometry of abrirEm gives with dois_2019.zip, written with decimal commas as
// the window writes them.
const QString kBloco = QStringLiteral("Cerrado (72,5%) / Mata Atlântica (27,5%)");
// It shares the "BIOMA - " prefix with the biome layers, and the status line counts it among them.
const QString kLeiCamada = QStringLiteral("BIOMA - Lei 11.428 (área de aplicação)");

// WCAG contrast ratio of two opaque colours.
double contraste(const QColor& a, const QColor& b)
{
    // Each channel is made linear before weighting. Black has luminance 0 and white 1, so their
    // contrast below is 1.05 / 0.05 = 21.
    const auto luminancia = [](const QColor& c) {
        const auto canal = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
    };
    const double la = luminancia(a), lb = luminancia(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the ratio
    // is at least 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The first text that matches exactly, or null; some cases rely on the null to show that no label
// was written.
const ZavriTexto* texto(const Standin::Desenho& d, const QString& t)
{
    for (const ZavriTexto& x : d.texts())
        if (x.text == t)
            return &x;
    return nullptr;
}

}  // namespace

// Drives the real window: a case opens it over a drawing, clicks Aplicar and then reads the
// drawing, the status line and the host's call log. The maps are written once and shared by the
// cases, while settings and host are new for each one.
class TestBiomaAplicar : public QObject {
    Q_OBJECT

    QTemporaryDir mapas_;
    // Declared before the host so that, as in cleanup, the host is destroyed first.
    std::unique_ptr<Standin::SettingsFolder> settings_;
    std::unique_ptr<Standin::Host> host_;

    // An empty name must stay empty, since guardarArquivos takes it as "no file" and removes the
    // setting.
    QString mapa(const QString& nome) const { return nome.isEmpty() ? QString() : mapas_.filePath(nome); }

    // The window on a square of the given side whose part west of the central meridian is 72.5 %.
    BiomaDialog* abrirEm(double lado, const QString& lei = {}, bool bloco = true)
    {
        // With a side of 100 the square runs from E0 - 72.5 to E0 + 27.5, and the border between
        // the biomes at E0 cuts it into 72.5 % and 27.5 %.
        Standin::Desenho* d = host_->openDrawing(desenho(E0 - 0.725 * lado, N0, lado, bloco));
        // A leftover of an earlier use: dois_2019.zip has no Pampa, so a case can tell whether old
        // biome layers are removed or left alone.
        d->putEntity("BIOMA - Pampa", {{E0, N0}, {E0 + 5, N0}, {E0 + 5, N0 + 5}, {E0, N0}});
        // The file settings are stored before the command runs, so the window opens with these
        // files.
        guardarArquivos(mapa("dois_2019.zip"), mapa(lei));
        return abrir(*host_);
    }

private slots:
    // The names come first because guardarArquivos uses a default QSettings, which is located by
    // them. If writing the maps fails, the whole suite stops here with the message of the Python
    // script.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Zavrida");
        QCoreApplication::setApplicationName("Zavrida");
        QVERIFY(mapas_.isValid());
        // 8° west and 6.5° south of the property, hundreds of kilometres away, so this law area
        // cannot touch it.
        const QPointF longe = grau(E0, N0) + QPointF(-8, -6.5);
        const QJsonArray caixaLonge{QJsonArray{QJsonArray{longe.x(), longe.y()}, QJsonArray{longe.x() + 1, longe.y()},
                                               QJsonArray{longe.x() + 1, longe.y() + 1},
                                               QJsonArray{longe.x(), longe.y() + 1}}};
        // A ring that runs out and back along one line: it encloses nothing.
        const QPointF a = grau(E0 + 10, N0 + 10), b = grau(E0 + 30, N0 + 30);
        // The points go a, b, b, a, b and the ring is then closed back to a, so its area is zero
        // although it lies beside the property.
        const QJsonArray plano{QJsonArray{a.x(), a.y()}, QJsonArray{b.x(), b.y()}, QJsonArray{b.x(), b.y()},
                               QJsonArray{a.x(), a.y()}, QJsonArray{b.x(), b.y()}};
        // Mata Atlântica with an enclave of Cerrado cut out of it, across the square.
        QJsonArray mataComFuro = meiaCaixa(false);
        // A second ring in the same feature is a hole. It runs from E0 + 5 to E0 + 45, past the
        // east side of the square at E0 + 27.5, and the same ring is given to Cerrado below to
        // fill it.
        mataComFuro.append(anelUtm(E0 + 5, N0 + 20, 40, 40));
        const QJsonArray lista{
            QJsonObject{{"arquivo", "dois_2019.zip"},
                        {"feicoes", QJsonArray{feicao("Cerrado", meiaCaixa(true)),
                                               feicao("Mata Atlântica", meiaCaixa(false))}}},
            QJsonObject{{"arquivo", "enclave_2019.zip"},
                        {"feicoes", QJsonArray{feicao("Mata Atlântica", mataComFuro),
                                               feicao("Cerrado", QJsonArray{anelUtm(E0 + 5, N0 + 20, 40, 40)}),
                                               feicao("Cerrado", meiaCaixa(true))}}},
            QJsonObject{{"arquivo", "lei_2019.zip"}, {"feicoes", QJsonArray{feicao("Lei", meiaCaixa(true))}}},
            QJsonObject{{"arquivo", "plano_2019.zip"},
                        {"feicoes", QJsonArray{feicao("Cerrado", meiaCaixa(true)),
                                               feicao("Mata Atlântica", meiaCaixa(false)),
                                               feicao("Pampa", QJsonArray{plano})}}},
            QJsonObject{{"arquivo", "lei-longe_2019.zip"}, {"feicoes", QJsonArray{feicao("Lei", caixaLonge)}}},
        };
        const QString erro = escreverMapas(mapas_.path(), lista);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
    }

    void init()
    {
        // The settings folder is in place before the host is built, and cleanup undoes the two in
        // reverse.
        settings_ = std::make_unique<Standin::SettingsFolder>();
        host_ = std::make_unique<Standin::Host>();
    }

    void cleanup()
    {
        host_.reset();
        settings_.reset();
    }

    void twoBiomes()
    {
        // QPointer turns null when the window is deleted, which is how the closing is checked
        // after the click.
        QPointer<BiomaDialog> d = abrirEm(100);
        QVERIFY(d);
        // Areas are in hectares: a 100 m square is 1 ha, so each share in percent is also its area
        // times 100.
        QCOMPARE(linhasDaTabela(d), (QStringList{"Cerrado | 0,7250 | 72,5 %", "Mata Atlântica | 0,2750 | 27,5 %"}));
        Standin::Desenho* z = host_->drawing();
        // Marks the end of the log before the click, so that the order of calls checked at the end
        // leaves out those made while opening.
        const int antes = host_->log().calls().size();
        d->findChild<QPushButton*>("biomaAplicar")->click();
        // The window is deleted through the event loop, so d becomes null only after this.
        assentar();
        QVERIFY(!d);

        // The old layer goes with its entities although the map does not name that biome; the
        // layer without the prefix keeps its line.
        QVERIFY(!z->layer("BIOMA - Pampa"));
        QVERIFY(z->entitiesOn("BIOMA - Pampa").isEmpty());
        QVERIFY(z->layer("Hidrografia"));
        QCOMPARE(z->entitiesOn("Hidrografia").size(), 1);
        QVERIFY(z->layer("BIOMA - Cerrado") && z->layer("BIOMA - Mata Atlântica"));
        QCOMPARE(z->layer("BIOMA - Cerrado")->color, QColor("#D4A62A"));
        QCOMPARE(z->layer("BIOMA - Mata Atlântica")->color, QColor("#4CAF50"));
        // The border is one straight line, so each biome comes out as a single ring.
        QCOMPARE(z->entitiesOn("BIOMA - Cerrado").size(), 1);
        QCOMPARE(z->entitiesOn("BIOMA - Mata Atlântica").size(), 1);

        QCOMPARE(host_->statusMessages().last(),
                 "Bioma do Imóvel: " + kBloco + " · 2 camada(s) BIOMA - ... · Bloco: Bioma = " + kBloco);
        const QVector<Standin::Call> bloco = host_->log().of("setIdentificationBlock");
        // One call that carries the bioma field alone, so no other field of the block is passed to
        // the host.
        QCOMPARE(bloco.size(), 1);
        QCOMPARE(bloco[0].args.value(0).toJsonObject(), (QJsonObject{{"bioma", kBloco}}));
        QCOMPARE(z->identificationBlock().value("bioma").toString(), kBloco);

        const QJsonObject registro = z->store().value("verdantiBioma");
        // QJsonObject returns its keys sorted, so this checks which keys exist and not the order
        // they were written in.
        QCOMPARE(registro.keys(), (QStringList{"bioma", "data", "fonte", "leiPct"}));
        QCOMPARE(registro.value("bioma").toString(), kBloco);
        QCOMPARE(registro.value("data").toString(), QDate::currentDate().toString("yyyy-MM-dd"));
        // -1 stands for no law file at all; a usable file that covers nothing gives 0, as in
        // lawLayer.
        QCOMPARE(registro.value("leiPct").toDouble(), -1.0);
        const QString fonte = registro.value("fonte").toString();
        QCOMPARE(fonte, QStringLiteral("Fonte: IBGE — Limite dos Biomas, escala 1:250.000 (versão 2019) — arquivo "
                                       "dois_2019.zip › dois_2019.shp. Sistema de referência: SIRGAS 2000."));

        // Texts at once: the labels in layer order, then the note.
        QCOMPARE(host_->log().of("addTexts").size(), 1);
        QCOMPARE(host_->log().of("addTexts")[0].args.value(0).toStringList(),
                 (QStringList{"Cerrado", "Mata Atlântica", fonte}));
        const ZavriTexto* cerrado = texto(*z, "Cerrado");
        QCOMPARE(cerrado->layer, QStringLiteral("BIOMA - Cerrado"));
        QCOMPARE(cerrado->color, QColor("#D4A62A"));
        QCOMPARE(cerrado->alignH, 1);
        QCOMPARE(cerrado->alignV, 2);
        // The note sits on the first biome's layer, so it goes away with that layer at the next
        // Aplicar.
        QCOMPARE(texto(*z, fonte)->layer, QStringLiteral("BIOMA - Cerrado"));
        QCOMPARE(texto(*z, fonte)->color, QColor(0x78, 0x78, 0x78));
        QCOMPARE(texto(*z, fonte)->alignH, 0);

        // The views are redrawn once, after every write and before the status line.
        const QStringList ops = host_->log().ops().mid(antes);
        QCOMPARE(ops.count("refreshViews"), 1);
        QVERIFY(ops.indexOf("refreshViews") > ops.indexOf("setJsonData"));
        QVERIFY(ops.indexOf("refreshViews") < ops.indexOf("showMessage"));
        // Only the old Pampa layer was there to remove; the two new ones did not exist yet.
        QCOMPARE(host_->log().of("removeLayer").size(), 1);
    }

    // A biome of the map whose rings enclose nothing near the property: no layer and no
    // label for it, and the count says so.
    void nameWithoutRegion()
    {
        // Same position as abrirEm(100) but without the leftover Pampa layer, so a Pampa layer
        // found after the click could only come from Aplicar.
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(mapa("plano_2019.zip"), {});
        QPointer<BiomaDialog> d = abrir(*host_);
        QVERIFY(d);
        const auto& biomas = d->estado()->biomasUtm;
        // Makes sure the window did read Pampa. Had it been dropped while reading, the checks
        // below would pass without testing anything.
        QVERIFY(std::any_of(biomas.begin(), biomas.end(), [](const Bioma::Feicao& f) { return f.nome == "Pampa"; }));
        d->findChild<QPushButton*>("biomaAplicar")->click();
        const Standin::Desenho* z = host_->drawing();
        QVERIFY(!z->layer("BIOMA - Pampa"));
        QVERIFY(!texto(*z, "Pampa"));
        QVERIFY(z->layer("BIOMA - Cerrado") && z->layer("BIOMA - Mata Atlântica"));
        QVERIFY(host_->statusMessages().last().contains(" · 2 camada(s) BIOMA - ... · "));
    }

    void damagedAndNameless_data()
    {
        QTest::addColumn<bool>("danificado");
        QTest::newRow("records named with a blank") << false;
        QTest::newRow("a damaged record") << true;
    }

    // A map with damaged records: the block and the record say so beside the shares; and a
    // record the map names with a blank gets no layer "BIOMA - ".
    void damagedAndNameless()
    {
        QFETCH(bool, danificado);
        ShpFixture::Mapa m = doisBiomasShp();
        // The nameless record repeats the half box of Mata Atlântica, so it does cover part of the
        // property and is not left out merely for being far away.
        m.registros.append({QString(), {m.registros[1].partes[0]}});
        // Uses the small square far to the west, so the shares stay 72,5 and 27,5 in both rows. It
        // must be the last record, as the cut below takes the end of the file.
        m.registros.append({QStringLiteral("Pampa"), {m.registros[0].partes[1]}});
        // The bytes are built before the cut, so the file header and the last record still state
        // their full lengths.
        QByteArray shp = m.shp();
        if (danificado)
            shp.chop(20);  // the far Pampa cut in its last point
        QTemporaryDir dir;
        // Only the geometry and the table are written; this map has no index file beside it.
        QFile a(dir.filePath("mapa_2019.shp")), b(dir.filePath("mapa_2019.dbf"));
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write(shp) == shp.size());
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write(m.dbf()) == m.dbf().size());
        // QFile buffers what it writes, so both files are closed before the window reads them.
        a.close();
        b.close();

        Standin::Desenho* z = host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(dir.filePath("mapa_2019.shp"), {});
        QPointer<BiomaDialog> d = abrir(*host_);
        QVERIFY(d);
        d->findChild<QPushButton*>("biomaAplicar")->click();
        // The notice follows the shares in one string, and the same string is expected in the
        // block, the record and the status line.
        const QString bloco =
            kBloco + (danificado ? QStringLiteral(" — arquivo do IBGE danificado, partes ignoradas") : QString());
        QCOMPARE(z->identificationBlock().value("bioma").toString(), bloco);
        QCOMPARE(z->store().value("verdantiBioma").value("bioma").toString(), bloco);
        QVERIFY(host_->statusMessages().last().endsWith("Bloco: Bioma = " + bloco));
        QVERIFY(!z->layer("BIOMA - "));
        QVERIFY(!texto(*z, QString()));
        QVERIFY(z->layer("BIOMA - Cerrado") && z->layer("BIOMA - Mata Atlântica"));
    }

    // Aplicar again on the same drawing: the biome layers go with their labels and note,
    // so one set of texts is left, not two piled up.
    void appliedTwice()
    {
        for (int vez = 0; vez < 2; ++vez) {
            // Only the first round opens a drawing. The second runs the command on the same one,
            // now holding the layers and texts of the first.
            QPointer<BiomaDialog> d = vez == 0 ? abrirEm(100) : abrir(*host_);
            QVERIFY(d);
            d->findChild<QPushButton*>("biomaAplicar")->click();
            assentar();
            QVERIFY(!d);
        }
        const Standin::Desenho* z = host_->drawing();
        QStringList textos;
        for (const ZavriTexto& t : z->texts())
            textos << t.text;
        // Two labels and one note; if the first set had stayed there would be six.
        QCOMPARE(textos.size(), 3);
        QCOMPARE(textos.mid(0, 2), (QStringList{"Cerrado", "Mata Atlântica"}));
        QCOMPARE(z->entitiesOn("BIOMA - Cerrado").size(), 1);
    }

    // h = max(sqrt(area) / 25, 2): the labels h high, the note half that, below the
    // interest box's corner.
    void labelHeights_data()
    {
        QTest::addColumn<double>("lado");
        QTest::addColumn<double>("altura");
        // The areas are 1 000 000, 10 000 and 400 m². Their roots over 25 give 40, 4 and 0.8, and
        // the last is raised to the floor of 2.
        QTest::newRow("100 ha") << 1000.0 << 40.0;
        QTest::newRow("1 ha") << 100.0 << 4.0;
        QTest::newRow("400 m²: the floor") << 20.0 << 2.0;
    }

    void labelHeights()
    {
        QFETCH(double, lado);
        QFETCH(double, altura);
        // The formula is checked by itself first, so a wrong height on the drawing can be told
        // from a wrong formula.
        QCOMPARE(Bioma::alturaRotulo(lado * lado), altura);
        BiomaDialog* d = abrirEm(lado);
        QVERIFY(d);
        // Taken before the click, because Aplicar closes the window and d is a plain pointer here.
        // The text is needed to find the note among the others.
        const QString fonte = Bioma::textoFonte(d->estado()->leituraBiomas, nullptr);
        d->findChild<QPushButton*>("biomaAplicar")->click();
        const Standin::Desenho* z = host_->drawing();
        QCOMPARE(texto(*z, "Cerrado")->height, altura);
        QCOMPARE(texto(*z, "Mata Atlântica")->height, altura);
        QCOMPARE(texto(*z, fonte)->height, altura / 2);
        // The interest box reaches 2000 m beyond the property. For a side of 100 its corner is at
        // E0 - 2072.5 and N0 - 2000, and the note stands one label height, 4 m, below it.
        QCOMPARE(texto(*z, fonte)->position, QPointF(E0 - 0.725 * lado - 2000, N0 - 2000 - altura));
    }

    void lawLayer_data()
    {
        QTest::addColumn<QString>("lei");
        QTest::addColumn<bool>("camadaLei");
        QTest::addColumn<double>("leiPct");
        // The law map is the half west of the meridian, the same ground as Cerrado, hence the same
        // 72.5.
        QTest::newRow("law area over part of the property") << "lei_2019.zip" << true << 72.5;
        QTest::newRow("usable law file, nothing near") << "lei-longe_2019.zip" << false << 0.0;
    }

    void lawLayer()
    {
        QFETCH(QString, lei);
        QFETCH(bool, camadaLei);
        QFETCH(double, leiPct);
        BiomaDialog* d = abrirEm(100, lei);
        QVERIFY(d);
        // True in both rows: a file with nothing near the property still counts as a law file,
        // which is why leiPct is then 0 and not -1.
        QVERIFY(d->estado()->resultado.temLei);
        d->findChild<QPushButton*>("biomaAplicar")->click();
        const Standin::Desenho* z = host_->drawing();
        // The layer and its label come and go together.
        QCOMPARE(z->layer(kLeiCamada) != nullptr, camadaLei);
        const ZavriTexto* rotulo = texto(*z, "Área de Aplicação da Lei 11.428/2006");
        QCOMPARE(rotulo != nullptr, camadaLei);
        if (camadaLei) {
            QCOMPARE(z->layer(kLeiCamada)->color, QColor("#1B5E20"));
            QCOMPARE(z->entitiesOn(kLeiCamada).size(), 1);
            QCOMPARE(rotulo->layer, kLeiCamada);
            // Readable on the host's dark canvas and on its light one alike.
            QVERIFY2(contraste(rotulo->color, QColor(0x1e, 0x22, 0x27)) >= 3, qPrintable(rotulo->color.name()));
            QVERIFY2(contraste(rotulo->color, QColor(0xfa, 0xfa, 0xfa)) >= 3, qPrintable(rotulo->color.name()));
            // The law area follows the Cerrado's border here, so both labels had the same point:
            // the law's label stands on a line of its own.
            const ZavriTexto* cerrado = texto(*z, "Cerrado");
            QVERIFY(cerrado);
            QVERIFY2(qAbs(rotulo->position.y() - cerrado->position.y()) >= rotulo->height,
                     qPrintable(QStringLiteral("%1 %2").arg(rotulo->position.y()).arg(cerrado->position.y())));
        }
        const QJsonObject registro = z->store().value("verdantiBioma");
        // The share is computed from projected and clipped rings, so it is compared with a
        // tolerance.
        QVERIFY(qAbs(registro.value("leiPct").toDouble() - leiPct) < 1e-6);
        // The law's source follows the biomes' source in the same note, even when the law area is
        // far away.
        QVERIFY(registro.value("fonte").toString().contains("; IBGE — Área de Aplicação da Lei nº 11.428/2006"));
        QVERIFY(host_->statusMessages().last().contains(
            QStringLiteral(" · %1 camada(s) BIOMA - ... · ").arg(camadaLei ? 3 : 2)));
    }

    // Unchecked boxes: the record alone is written (and the block when only it is checked).
    void onlyTheRecord_data()
    {
        QTest::addColumn<bool>("temBloco");
        QTest::addColumn<bool>("marcarBloco");
        QTest::addColumn<QString>("status");
        // The status line names only what was done: without layers the count is missing, and
        // without the block its part is missing too.
        QTest::newRow("block checked") << true << true << "Bioma do Imóvel: " + kBloco + " · Bloco: Bioma = " + kBloco;
        QTest::newRow("block unchecked") << true << false << "Bioma do Imóvel: " + kBloco;
        QTest::newRow("no block in the drawing") << false << false << "Bioma do Imóvel: " + kBloco;
    }

    void onlyTheRecord()
    {
        QFETCH(bool, temBloco);
        QFETCH(bool, marcarBloco);
        QFETCH(QString, status);
        BiomaDialog* d = abrirEm(100, {}, temBloco);
        QVERIFY(d);
        d->findChild<QCheckBox*>("biomaInserir")->setChecked(false);
        // Set in the row without a block as well, where it is expected to be off.
        d->findChild<QCheckBox*>("biomaBloco")->setChecked(marcarBloco);
        const int antes = host_->log().calls().size();
        d->findChild<QPushButton*>("biomaAplicar")->click();
        const QStringList ops = host_->log().ops().mid(antes);
        // removeLayer is in the list because the old layers may go only when new ones take their
        // place; the leftover Pampa layer is checked again below.
        for (const char* op : {"removeLayer", "addLayer", "addPolylines", "addTexts"})
            QVERIFY2(!ops.contains(op), op);
        QCOMPARE(ops.count("setIdentificationBlock"), marcarBloco ? 1 : 0);
        // The record is written in each of the rows, whatever the boxes say.
        QCOMPARE(ops.count("setJsonData"), 1);
        QVERIFY(host_->drawing()->layer("BIOMA - Pampa"));
        QCOMPARE(host_->statusMessages().last(), status);
    }

    // A biome with an enclave of another: the enclave is no part of the biome's closed
    // polylines, since the drawing fills every one of them.
    void enclaveStaysOut()
    {
        Standin::Desenho* z = host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(mapa("enclave_2019.zip"), {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        // Of the enclave, 22.5 m by 40 m lies inside the square, which is 900 m² or 0,09 ha.
        // Cerrado gains it, 0,7250 + 0,09 = 0,8150, and Mata Atlântica loses it, 0,2750 - 0,09 =
        // 0,1850.
        QCOMPARE(linhasDaTabela(d), (QStringList{"Cerrado | 0,8150 | 81,5 %", "Mata Atlântica | 0,1850 | 18,5 %"}));
        d->findChild<QPushButton*>("biomaAplicar")->click();
        // Well inside both the enclave and the property, so rounding at an edge cannot change the
        // answer.
        const QPointF noEnclave(E0 + 15, N0 + 40);
        const ZavriRings mata = z->entitiesOn("BIOMA - Mata Atlântica");
        // Without this an empty list would pass the loop below unchecked.
        QVERIFY(!mata.isEmpty());
        for (const ZavriRing& r : mata) {
            QVERIFY(Standin::Desenho::isClosed(r));
            QVERIFY(!QPolygonF(r).containsPoint(noEnclave, Qt::OddEvenFill));
        }
        const ZavriRings cerrado = z->entitiesOn("BIOMA - Cerrado");
        // Exactly one Cerrado ring must hold the point: the enclave is drawn under its own biome,
        // and not twice.
        const auto dentro = std::count_if(cerrado.begin(), cerrado.end(), [&](const ZavriRing& r) {
            return QPolygonF(r).containsPoint(noEnclave, Qt::OddEvenFill);
        });
        QCOMPARE(int(dentro), 1);
    }

    // The drawing of the window was closed, or another one is active: nothing is written
    // anywhere, the window stays open and says why.
    void drawingGone_data()
    {
        QTest::addColumn<bool>("outro");
        QTest::newRow("closed") << false;
        QTest::newRow("another drawing active") << true;
    }

    void drawingGone()
    {
        QFETCH(bool, outro);
        // Opened while its drawing is still active; the drawing is taken away only afterwards, as
        // a user could do with the window open.
        QPointer<BiomaDialog> d = abrirEm(100);
        QVERIFY(d);
        Standin::Desenho* b = nullptr;
        if (outro)
            b = host_->openAnotherDrawing(desenho(E0, N0, 300));
        else
            host_->closeDrawing();
        // Counted after the drawing was closed or the other one opened, so that only the calls of
        // the click remain.
        const int antes = host_->log().calls().size();
        d->findChild<QPushButton*>("biomaAplicar")->click();
        // A closed window would be deleted late, so the events are run first; otherwise d would
        // still be set even if the window were on its way out.
        assentar();
        QVERIFY(d);
        QVERIFY(d->isVisible());
        QCOMPARE(d->info()->text(), BiomaDialog::textoDesenhoIndisponivel());
        // The window asks for the active drawing and stops there, before any call that writes.
        QCOMPARE(host_->log().ops().mid(antes), QStringList{"activeDrawing"});
        if (b) {
            // The other drawing has an identification block of its own, so what counts is that no
            // bioma field was put in it.
            QVERIFY(b->store().isEmpty());
            QVERIFY(!b->hasIdentificationBlock() || !b->identificationBlock().contains("bioma"));
        }
    }
};

// Supplies a main with an application object, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestBiomaAplicar)
#include "tst_biomaaplicar.moc"
