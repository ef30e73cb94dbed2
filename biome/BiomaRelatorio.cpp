// The biome report's record, result table and map figure, and the image and
// PDF writers.
//
// The figure is laid out by one function the tests call (layoutFigura) and
// drawn from that layout, so the numbers a test checks are the numbers the
// painter used. Its constants are the sizes of a 1600-pixel-wide image scaled
// by W / 1600. A layout without room for the map (many legend rows on a small
// image) keeps the frame and skips what would need a positive scale, rather
// than painting with infinite or NaN coordinates.
//
// The PDF and the image are made in memory and written by the safe writer:
// beside the target and renamed over it only when every byte is out, so
// neither a full disk, a folder at the path nor a file a viewer holds open is
// ever reported as written, and the previous report survives each of them.
#include "BiomaRelatorio.h"

#include "formats/SafeWrite.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace Bioma {

namespace {

// Turns a biome result into a legend, table rows, a map image and a PDF, and hands finished bytes
// to the safe writer. Control runs one way: the record's texts are first reduced to single lines,
// the layout is computed from that copy, and the painter then draws from the layout. The PDF path
// embeds the same figure in an HTML document and prints it, while the image path encodes the
// figure alone. The functions share no mutable state; what ties them together is agreement on row
// counts, pixel offsets and colours between the layout and the painter.
const QColor kTitulo(0x1E, 0x1E, 0x1E);
const QColor kSubtitulo(0x5A, 0x5A, 0x5A);
const QColor kMoldura(0x96, 0x96, 0x96);
const QColor kFundo(0xF8, 0xF8, 0xF6);
const QColor kPerimetro(0xC8, 0x00, 0xA0);
const QColor kLei(0x1B, 0x5E, 0x20);
const QColor kEscala(0x28, 0x28, 0x28);
const QColor kRegua(0xC8, 0xC8, 0xC8);
const QColor kRodape(0x46, 0x46, 0x46);
const QColor kSemBioma(0xC8, 0xC8, 0xC8);
const QColor kAviso(0x9A, 0x2A, 0x00);

// Bevel joins cut off the sharp corners of a boundary, where a miter join would shoot out long
// spikes. Most widths come in already scaled and floored at 1 or 2 pixels, so lines stay visible
// on small images.
QPen caneta(const QColor& cor, double largura, Qt::PenStyle estilo = Qt::SolidLine)
{
    return QPen(QBrush(cor), largura, estilo, Qt::SquareCap, Qt::BevelJoin);
}

// Takes the colour by value, so the caller's own colour stays opaque and can still draw the
// outline around the translucent fill.
QColor comAlfa(QColor cor, int alfa)
{
    cor.setAlpha(alfa);
    return cor;
}

// Scales a size meant for a 1600-pixel-wide image and truncates it, but never goes below the
// floor. With n = 18 and a floor of 8, a 2400-pixel image gives 27, while a 600-pixel one gives 6
// and is raised to 8 to stay readable.
int pixels(int n, int minimo, double s)
{
    return std::max(minimo, int(n * s));
}

// Puts all rings into one path in image pixels. The odd-even rule makes a ring lying inside
// another a hole, whichever way either is wound, so the order and direction of the rings do not
// matter. The layout must have a positive k, or the points all collapse onto the centre of the
// map.
QPainterPath caminhoDosAneis(const Aneis& aneis, const LayoutFigura& l)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const Anel& anel : aneis) {
        // Fewer than three points enclose no area, and would otherwise leave a stray line or dot
        // from the outline pen.
        if (anel.size() < 3)
            continue;
        QPolygonF poligono;
        poligono.reserve(anel.size());
        for (const QPointF& p : anel)
            poligono.append(l.pixel(p));
        path.addPolygon(poligono);
        path.closeSubpath();
    }
    return path;
}

// The state appears only behind a municipality, as "municipality/state"; a state alone gives an
// empty text, which the callers treat as nothing to show.
QString textoMunicipio(const Relatorio& r)
{
    if (r.municipio.isEmpty())
        return {};
    return r.estado.isEmpty() ? r.municipio : r.municipio + QLatin1Char('/') + r.estado;
}

// Legend rows as (text, kind): 0 line swatch, 1 plain, 2 hatched, 3 a warning without swatch.
struct LinhaLegenda {
    QString texto;
    int tipo;
    // Colours the swatch for kinds 0 to 2, whose text is drawn in kTitulo; for kind 3 it colours
    // the text itself.
    QColor cor;
};

// The conditions here must match the row count n in layoutFigura one for one. A row added only
// here would be drawn over the footer, because the map would not have shrunk to make room for it.
QVector<LinhaLegenda> legenda(const Resultado& r)
{
    QVector<LinhaLegenda> linhas;
    linhas.append({QStringLiteral("Perímetro do imóvel — %1 ha").arg(numero(r.areaImovel, 4)), 0, kPerimetro});
    // The three values go into one arg call, which replaces the markers in a single pass, so a
    // biome name that itself contains "%2" is printed as it stands.
    for (const Linha& l : r.linhas)
        linhas.append({QStringLiteral("%1 — %2 ha (%3%)").arg(l.nome, numero(l.hectares, 4), numero(l.percentual, 1)),
                       1, l.cor});
    if (r.semBioma > 0)
        linhas.append({QStringLiteral("Sem bioma no arquivo — %1 ha").arg(numero(r.semBioma, 4)), 1, kSemBioma});
    if (r.temLei)
        linhas.append({QStringLiteral("Área de Aplicação da Lei nº 11.428/2006 — %1 ha (%2%) do imóvel")
                           .arg(numero(r.leiHa, 4), numero(r.leiPct, 1)),
                       2, kLei});
    if (!r.danoBiomas.isEmpty())
        linhas.append({QStringLiteral("Atenção: arquivo do IBGE danificado — ") + r.danoBiomas, 3, kAviso});
    if (!r.danoLei.isEmpty())
        linhas.append({QStringLiteral("Atenção: arquivo da Lei 11.428 danificado — ") + r.danoLei, 3, kAviso});
    return linhas;
}

// A text of the drawing or of a map as one line: line breaks and tabs become spaces, and
// other control characters (which fonts draw as symbol boxes) are dropped.
QString umaLinha(const QString& texto)
{
    QString saida;
    saida.reserve(texto.size());
    for (int i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        // Skips the first half of a Windows line break so that the pair gives one space: "a\r\nb"
        // becomes "a b", not "a  b".
        if (c == QLatin1Char('\r') && i + 1 < texto.size() && texto[i + 1] == QLatin1Char('\n'))
            continue;
        // This test has to come before the category test below, because line feed, carriage
        // return, tab and 0x85 are control characters too and would be dropped, gluing two words
        // together.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar(0x85)
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            saida += QLatin1Char(' ');
        else if (c.category() != QChar::Other_Control)
            saida += c;
    }
    return saida;
}


// The finished bytes of a report through the safe writer; on failure *erro is `falha`
// followed by the file and the cause ("sem espaço no disco" when the disk has no room
// left for them, else the system's own text).
bool gravarInteiro(const QString& caminho, const QByteArray& bytes, const QString& falha, QString* erro)
{
    // The safe writer's reason names the file and the cause already.
    QString motivo;
    if (SafeWrite::write(caminho, bytes, &motivo))
        return true;
    // The error pointer may be null, in which case the caller learns of the failure from the
    // return value alone.
    if (erro)
        *erro = QStringLiteral("%1: %2").arg(falha, motivo);
    return false;
}

}  // namespace

// The biome file's sentence comes before the law file's. The list is empty when neither damage
// text is set, so callers can loop over it without a check.
QStringList avisosDeDano(const Resultado& r)
{
    QStringList avisos;
    if (!r.danoBiomas.isEmpty())
        avisos << QStringLiteral("Atenção: o arquivo do IBGE está danificado: %1. O que foi ignorado entra como sem "
                                 "bioma no arquivo.")
                      .arg(r.danoBiomas);
    if (!r.danoLei.isEmpty())
        avisos << QStringLiteral("Atenção: o arquivo da Lei 11.428 está danificado: %1. O que foi ignorado fica fora "
                                 "da área de aplicação da Lei.")
                      .arg(r.danoLei);
    return avisos;
}

// Works on a copy and leaves the caller's record as it was. Running it twice changes nothing more,
// which matters because exportarPdf cleans the record and then passes it to figura, which cleans
// it again.
Relatorio paraExibir(const Relatorio& relatorio)
{
    Relatorio r = relatorio;
    // The list holds pointers so that the loop rewrites the fields of the copy in place. A new
    // text field of the record that is shown in a report has to be added here.
    for (QString* texto : {&r.imovel, &r.matricula, &r.municipio, &r.estado, &r.data, &r.fonte})
        *texto = umaLinha(*texto);
    for (Linha& l : r.resultado.linhas)
        l.nome = umaLinha(l.nome);
    return r;
}

QList<QStringList> linhasQuadro(const Relatorio& relatorio)
{
    const Resultado& r = relatorio.resultado;
    QList<QStringList> linhas;
    linhas.append({QStringLiteral("Bioma"), QStringLiteral("Área (ha)"), QStringLiteral("% do imóvel")});
    for (const Linha& l : r.linhas)
        linhas.append({l.nome, numero(l.hectares, 4), numero(l.percentual, 1) + QStringLiteral(" %")});
    // The floor of 1e-9 avoids a division by zero when the property has no area. For example, 2.5
    // ha without biome in a property of 50 ha gives 5 %.
    if (r.semBioma > 0)
        linhas.append({QStringLiteral("Sem bioma no arquivo"), numero(r.semBioma, 4),
                       numero(100 * r.semBioma / std::max(r.areaImovel, 1e-9), 1) + QStringLiteral(" %")});
    // The total is the property's own area and a fixed 100 %, not the sum of the rows, so rounded
    // rows may differ from it slightly: three biomes of 33.3 % add up to 99.9 %.
    linhas.append({QStringLiteral("Total do imóvel"), numero(r.areaImovel, 4), QStringLiteral("100,0 %")});
    return linhas;
}

// Maps the centre of the ground window to the centre of the map frame and scales from there, so
// spare room is split evenly on both sides. The y term is subtracted because ground y grows
// upwards and image y downwards. With k = 0.5, a point 100 m east and 40 m north of the centre
// lands 50 pixels right and 20 pixels up.
QPointF LayoutFigura::pixel(const QPointF& p) const
{
    const QPointF q = mapa.center(), c = janela.center();
    return {q.x() + (p.x() - c.x()) * k, q.y() - (p.y() - c.y()) * k};
}

LayoutFigura layoutFigura(const Relatorio& relatorio, int largura, int altura)
{
    const Resultado& r = relatorio.resultado;
    LayoutFigura l;
    const double s = l.s = largura / 1600.0;
    const double W = largura, H = altura;
    // Counts the legend rows under the same conditions as legenda: the perimeter, the biomes, then
    // the optional rows for no biome, the law and the two damage warnings.
    const int n = 1 + int(r.linhas.size()) + (r.semBioma > 0 ? 1 : 0) + (r.temLei ? 1 : 0) +
                  (r.danoBiomas.isEmpty() ? 0 : 1) + (r.danoLei.isEmpty() ? 0 : 1);
    l.alturaLegenda = (30.0 * n + 20) * s;
    // The map takes the height left by 88 for the titles, the legend, a gap of 16 and 70 for the
    // footer. At 1600 × 1400 with four legend rows, the legend takes 140 and the map is 1552 ×
    // 1086. The painter repeats these offsets, so a change here must be made there too.
    l.mapa = QRectF(24 * s, 88 * s, W - 48 * s, H - 88 * s - l.alturaLegenda - 70 * s - 16 * s);
    l.fonteTitulo = pixels(26, 9, s);
    l.fonteTexto = pixels(18, 8, s);
    l.fonteNorte = pixels(22, 9, s);
    l.fonteRodape = pixels(16, 8, s);

    const QRectF b = caixaDeInteresse(relatorio.perimetro, 0);
    // The margin is 35 % of the longer side, and at least 150 m so that a tiny property still
    // shows its surroundings and the window never has zero size. A box of 1000 × 600 m gets 350 m
    // on each side, a window of 1700 × 1300 m.
    const double g = std::max(0.35 * std::max(b.width(), b.height()), 150.0);
    l.janela = b.adjusted(-g, -g, g, g);
    // Leaves k, the scale bar and its label at their zero or empty defaults; figura tests k before
    // drawing anything that needs a scale.
    if (l.mapa.width() <= 0 || l.mapa.height() <= 0)
        return l;
    // The smaller ratio makes the whole window fit without distortion. For a 1552 × 1086 map and a
    // 1700 × 1300 m window the ratios are 0.913 and 0.835, so height decides.
    l.k = std::min(l.mapa.height() / l.janela.height(), l.mapa.width() / l.janela.width());

    // The bar may take up to 22 % of the map width, here expressed in metres, and is then rounded
    // down to 1, 2 or 5 times a power of ten. With k = 0.835, L is about 409 m and p is 100; 200
    // still fits and 500 does not, so the bar stands for 200 m and is about 167 pixels long.
    const double L = 0.22 * l.mapa.width() / l.k;
    const double p = std::pow(10.0, std::floor(std::log10(L)));
    double d = p;
    // The factor 10 takes effect only when rounding in the logarithm puts p one decade too low.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p <= L)
            d = m * p;
    l.escala = d;
    l.escalaPx = d * l.k;
    // Bars from 1000 m are labelled in kilometres, with one decimal below 10 km and none from
    // there on.
    l.rotuloEscala = d >= 1000 ? numero(d / 1000, d < 10000 ? 1 : 0) + QStringLiteral(" km")
                               : numero(d, 0) + QStringLiteral(" m");
    return l;
}

// Paints from back to front: titles, frame, map content, legend, footer. The layout is computed
// from the cleaned record, the same one that is drawn.
QImage figura(const Relatorio& original, int largura, int altura)
{
    const Relatorio relatorio = paraExibir(original);
    const Resultado& r = relatorio.resultado;
    const LayoutFigura l = layoutFigura(relatorio, largura, altura);
    const double s = l.s, W = largura, H = altura;
    const QRectF M = l.mapa;

    QImage img(largura, altura, QImage::Format_ARGB32_Premultiplied);
    // A size that Qt cannot allocate gives a null image, on which no painter can work. exportarPng
    // then reports a failure, since saving a null image fails.
    if (img.isNull())
        return img;
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);

    QFont titulo(QStringLiteral("Arial"));
    titulo.setWeight(QFont::Bold);
    titulo.setPixelSize(l.fonteTitulo);
    QFont texto = titulo;
    texto.setWeight(QFont::Normal);
    texto.setPixelSize(l.fonteTexto);
    QFont norte = titulo;
    norte.setPixelSize(l.fonteNorte);
    QFont rodape = texto;
    rodape.setItalic(true);
    rodape.setPixelSize(l.fonteRodape);
    const int esquerdaCentro = Qt::AlignLeft | Qt::AlignVCenter;

    p.setFont(titulo);
    p.setPen(kTitulo);
    QString t = QStringLiteral("Bioma do Imóvel");
    if (!relatorio.imovel.isEmpty())
        t += QStringLiteral(" — ") + relatorio.imovel;
    const double largo = W - 48 * s;
    p.drawText(QRectF(24 * s, 12 * s, largo, 40 * s), esquerdaCentro,
               QFontMetricsF(titulo, &img).elidedText(t, Qt::ElideRight, largo));

    // A long registration or municipality gives way, not the property's area at the end.
    QStringList partes;
    if (!relatorio.matricula.isEmpty())
        partes.append(QStringLiteral("Matrícula ") + relatorio.matricula);
    if (!relatorio.municipio.isEmpty())
        partes.append(textoMunicipio(relatorio));
    partes.append(QStringLiteral("Área do imóvel: %1 ha").arg(numero(r.areaImovel, 4)));
    const QFontMetricsF medidas(texto, &img);
    const QString ponto = QStringLiteral(" · ");
    // Shortens the widest part before the area by just the excess: if the line is 120 pixels too
    // long and that part measures 400, it is cut to 280. Two turns are enough because at most two
    // parts, registration and municipality, come before the area.
    for (int volta = 0; volta < 2 && medidas.horizontalAdvance(partes.join(ponto)) > largo; ++volta) {
        int maior = 0;
        // The bound i + 1 < size keeps the last part, the area, out of the comparison.
        for (int i = 1; i + 1 < partes.size(); ++i)
            if (medidas.horizontalAdvance(partes[i]) > medidas.horizontalAdvance(partes[maior]))
                maior = i;
        // True only when the area is the sole part; there is nothing to shorten, and the final
        // elision below deals with the line.
        if (maior + 1 == partes.size())
            break;
        const double sobra = medidas.horizontalAdvance(partes.join(ponto)) - largo;
        partes[maior] = medidas.elidedText(partes[maior], Qt::ElideRight,
                                           std::max(0.0, medidas.horizontalAdvance(partes[maior]) - sobra));
    }
    p.setFont(texto);
    p.setPen(kSubtitulo);
    p.drawText(QRectF(24 * s, 50 * s, largo, 28 * s), esquerdaCentro,
               medidas.elidedText(partes.join(ponto), Qt::ElideRight, largo));

    p.setBrush(kFundo);
    p.setPen(caneta(kMoldura, std::max(1.5 * s, 1.0)));
    p.drawRect(M);

    if (l.k > 0) {
        p.save();
        // Features may reach far beyond the ground window, so they are cut at the frame. The save
        // and restore around this block lift the clip again; without that, the legend and footer
        // below the map would not appear.
        p.setClipRect(M, Qt::ReplaceClip);
        // The fill is translucent and the outline a darker, opaque tone of the same colour, so
        // neighbouring biomes stay distinct.
        for (const Feicao& f : relatorio.biomas) {
            const QColor cor = corDoBioma(f.nome);
            p.setBrush(QBrush(comAlfa(cor, 110), Qt::SolidPattern));
            p.setPen(caneta(cor.darker(130), std::max(2 * s, 1.0)));
            p.drawPath(caminhoDosAneis(f.aneis, l));
        }
        if (!relatorio.lei.isEmpty()) {
            Aneis todos;
            for (const Feicao& f : relatorio.lei)
                todos += f.aneis;
            p.setBrush(QBrush(comAlfa(kLei, 140), Qt::BDiagPattern));
            p.setPen(caneta(kLei, std::max(2.5 * s, 1.0), Qt::DashLine));
            p.drawPath(caminhoDosAneis(todos, l));
        }
        // The perimeter is drawn last and without a fill, so it stays on top while the biomes
        // inside it remain visible.
        p.setBrush(Qt::NoBrush);
        p.setPen(caneta(kPerimetro, std::max(4 * s, 2.0)));
        QPolygonF perimetro;
        for (const QPointF& q : relatorio.perimetro)
            perimetro.append(l.pixel(q));
        p.drawPolygon(perimetro, Qt::OddEvenFill);
        p.restore();

        const QPointF A(M.x() + M.width() - 50 * s, M.y() + 70 * s);
        // A notched arrowhead: the tip lies 40 above A, the two tails 18 below and 16 to either
        // side, and A itself is the notch. It points straight up because the map is only scaled
        // and flipped, never rotated.
        const QPolygonF seta{A + QPointF(0, -40 * s), A + QPointF(16 * s, 18 * s), A, A + QPointF(-16 * s, 18 * s)};
        p.setPen(caneta(kEscala, std::max(1.5 * s, 1.0)));
        p.setBrush(kEscala);
        p.drawPolygon(seta, Qt::OddEvenFill);
        p.setFont(norte);
        p.drawText(QRectF(A.x() - 20 * s, A.y() + 18 * s, 40 * s, 28 * s), Qt::AlignCenter, QStringLiteral("N"));

        // The bar is two halves of e / 2, dark then white, so a 200 m bar also marks 100 m at its
        // middle. The label starts 8 to the right of its end.
        const double x0 = M.x() + 24 * s, y0 = M.y() + M.height() - 30 * s, e = l.escalaPx;
        p.setPen(caneta(kEscala, std::max(2 * s, 1.0)));
        p.setBrush(kEscala);
        p.drawRect(QRectF(x0, y0 - 8 * s, e / 2, 8 * s));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(x0 + e / 2, y0 - 8 * s, e / 2, 8 * s));
        p.setFont(texto);
        p.setPen(kEscala);
        p.drawText(QRectF(x0 + e + 8 * s, y0 - 20 * s, 300 * s, 28 * s), esquerdaCentro, l.rotuloEscala);
    }

    p.setFont(texto);
    // Starts at the gap of 16 that the layout reserved under the map; each row then takes 30, the
    // height that alturaLegenda counts per row.
    double y = M.y() + M.height() + 16 * s;
    for (const LinhaLegenda& linha : legenda(r)) {
        const QRectF R(30 * s, y + 5 * s, 34 * s, 20 * s);
        if (linha.tipo == 0) {
            p.setPen(caneta(linha.cor, std::max(4 * s, 2.0)));
            p.drawLine(QPointF(R.left(), R.center().y()), QPointF(R.right(), R.center().y()));
        } else if (linha.tipo == 3) {
            // A warning has no swatch, so its text starts at the left edge and uses the wider
            // span. It advances y itself because the continue skips the shared text drawing below.
            p.setPen(linha.cor);
            p.drawText(QRectF(30 * s, y, W - 54 * s, 30 * s), esquerdaCentro,
                       QFontMetricsF(texto, &img).elidedText(linha.texto, Qt::ElideRight, W - 54 * s));
            y += 30 * s;
            continue;
        } else {
            // The opacities 110 and 140, the hatch and the dashed line repeat those of the map
            // above, so that swatches look like what they stand for; change both places together.
            p.setBrush(QBrush(comAlfa(linha.cor, linha.tipo == 1 ? 110 : 140),
                              linha.tipo == 1 ? Qt::SolidPattern : Qt::BDiagPattern));
            p.setPen(caneta(linha.cor.darker(130), std::max(1.5 * s, 1.0),
                            linha.tipo == 1 ? Qt::SolidLine : Qt::DashLine));
            p.drawRect(R);
        }
        p.setPen(kTitulo);
        p.drawText(QRectF(76 * s, y, W - 100 * s, 30 * s), esquerdaCentro,
                   QFontMetricsF(texto, &img).elidedText(linha.texto, Qt::ElideRight, W - 100 * s));
        y += 30 * s;
    }

    p.setFont(rodape);
    p.setPen(caneta(kRegua, 1));
    // The rule sits 4 above the note, inside the spare 20 that alturaLegenda adds beyond its rows,
    // so it does not touch the last legend row.
    p.drawLine(QPointF(24 * s, H - 74 * s), QPointF(W - 24 * s, H - 74 * s));
    QString nota = relatorio.fonte;
    if (relatorio.fuso != 0)
        nota += QStringLiteral(" Projeção UTM, fuso %1S.").arg(relatorio.fuso);
    if (!relatorio.data.isEmpty())
        nota += QStringLiteral(" Data: %1.").arg(relatorio.data);
    p.setPen(kRodape);
    p.drawText(QRectF(24 * s, H - 70 * s, W - 48 * s, 62 * s), esquerdaCentro | Qt::TextWordWrap, nota);
    // Painting has to be finished before the image is returned, since the painter would otherwise
    // still be active on it.
    p.end();
    return img;
}

bool exportarPng(const QString& caminho, const Relatorio& relatorio, QString* erro)
{
    // The file extension picks the format, so despite the function's name "mapa.JPG" is written as
    // a JPEG.
    const QByteArray formato = QFileInfo(caminho).suffix().toLower().toLatin1();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The cheap checks come first, so a missing or unsupported extension fails before the figure
    // is painted. At 2400 pixels wide the layout's scale s is 1.5.
    if (formato.isEmpty() || !QImageWriter::supportedImageFormats().contains(formato) ||
        !buffer.open(QIODevice::WriteOnly) || !figura(relatorio, 2400, 2000).save(&buffer, formato.constData())) {
        if (erro)
            *erro = QStringLiteral("não foi possível gravar a imagem");
        return false;
    }
    return gravarInteiro(caminho, bytes, QStringLiteral("não foi possível gravar a imagem"), erro);
}

// Builds the whole document as HTML, prints it into a memory buffer and only then touches the
// target path.
bool exportarPdf(const QString& caminho, const Relatorio& original, QString* erro)
{
    const Relatorio relatorio = paraExibir(original);
    const Resultado& r = relatorio.resultado;
    const QString falha = QStringLiteral("não foi possível gravar o PDF");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        if (erro)
            *erro = falha;
        return false;
    }
    {
        // The inner block destroys the document and then the writer before the bytes are read, so
        // the PDF is complete by then. The document is declared after the writer because it lays
        // itself out on it and must go first.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(16, 14, 16, 16), QPageLayout::Millimeter);
        writer.setResolution(150);
        writer.setTitle(QStringLiteral("Bioma do Imóvel"));
        writer.setCreator(QStringLiteral("Zavrida VERDANTI"));

        // Laid out on the writer itself and paginated to its printable area: a document
        // without a page size would have print() add 2 cm inside the margins above, and
        // the figure would run past the right edge.
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(&writer);
        doc.setPageSize(QSizeF(writer.width(), writer.height()));
        QFont fonte(QStringLiteral("Arial"));
        fonte.setPointSizeF(10);
        doc.setDefaultFont(fonte);
        doc.setDocumentMargin(0);
        // The address must match the img source in the HTML below exactly; the picture is served
        // from memory and no temporary file is needed.
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("figura://bioma"), QUrl::TolerantMode),
                        figura(relatorio, 1600, 1400));

        QString html = QStringLiteral("<h2 style='font-size:12pt'>Bioma do Imóvel</h2><table cellspacing=0 cellpadding=3>");
        const QString municipio = textoMunicipio(relatorio);
        const QString textoBioma = textoBloco(r);
        const struct {
            const char* rotulo;
            // A reference, so the texts must live as long as the array; this is why the
            // municipality and biome texts are kept in named locals above.
            const QString& valor;
        } propriedade[] = {{"Imóvel", relatorio.imovel},
                           {"Matrícula", relatorio.matricula},
                           {"Município", municipio},
                           {"Bioma", textoBioma},
                           {"Data", relatorio.data}};
        // Blank values give no row, so a record without property data does not leave empty labels.
        // Values are escaped, since a "<" or "&" in a property name would otherwise be read as
        // markup.
        for (const auto& linha : propriedade)
            if (!linha.valor.trimmed().isEmpty())
                html += QStringLiteral("<tr><td style='color:#555'>%1</td><td><b>%2</b></td></tr>")
                            .arg(QString::fromUtf8(linha.rotulo).toHtmlEscaped(), linha.valor.toHtmlEscaped());
        html += QStringLiteral("</table><p align=center><img src='figura://bioma' width=620></p><table width=100% "
                               "border=1 cellspacing=0 cellpadding=4 style='border-color:#bbb'>");
        const QList<QStringList> quadro = linhasQuadro(relatorio);
        // Row 0 is the header from linhasQuadro and gets th cells and a background; the others are
        // plain rows.
        for (int i = 0; i < quadro.size(); ++i) {
            html += i == 0 ? QStringLiteral("<tr style='background:#e9efeb'>") : QStringLiteral("<tr>");
            for (const QString& celula : quadro[i])
                html += (i == 0 ? QStringLiteral("<th align=left>%1</th>") : QStringLiteral("<td>%1</td>"))
                            .arg(celula.toHtmlEscaped());
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
        for (const QString& aviso : avisosDeDano(r))
            html += QStringLiteral("<p style='color:#9a2a00'><b>%1</b></p>").arg(aviso.toHtmlEscaped());
        if (r.temLei)
            html += QStringLiteral("<p>Área de Aplicação da Lei nº 11.428/2006 (Lei da Mata Atlântica): <b>%1 ha "
                                   "(%2%)</b> do imóvel.</p>")
                        .arg(numero(r.leiHa, 4), numero(r.leiPct, 1));
        // Zone 0 means no zone is known, and the sentence is then left out, as in the figure's
        // footer.
        const QString zona = relatorio.fuso != 0
                                 ? QStringLiteral(" Áreas calculadas em projeção UTM, fuso %1S.").arg(relatorio.fuso)
                                 : QString();
        html += QStringLiteral("<p style='color:#444;font-size:9pt'><i>%1%2</i></p>")
                    .arg(relatorio.fonte.toHtmlEscaped(), zona.toHtmlEscaped());
        doc.setHtml(html);
        doc.print(&writer);
    }
    // The writer reports nothing itself, not even a device that failed mid-way: the file
    // is therefore written by the safe writer from the finished bytes.
    if (bytes.isEmpty()) {
        if (erro)
            *erro = falha;
        return false;
    }
    return gravarInteiro(caminho, bytes, falha, erro);
}

}  // namespace Bioma
