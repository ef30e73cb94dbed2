// The biome report as a minimal WordprocessingML package (Transitional
// namespaces), every part from fixed templates.
//
// Word checks element order against the schema and answers a misordered
// property with a repair prompt, so each template keeps the schema's
// sequence: table properties tblW, tblBorders, tblLayout; cell properties
// tcW, shd; run properties b, i, color, sz. Text from the drawing or the map
// comes one line to a text (paraExibir), so no control character reaches the
// XML, where 1.0 forbids most of them even as entities.
#include "BiomaRelatorio.h"
#include "formats/Zip.h"

#include <QBuffer>

namespace Bioma {

namespace {

// Goes in front of every XML part. It declares UTF-8, so each part has to be stored with toUtf8(),
// as exportarDocx does. Nothing, not even a space, may come before it.
const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n");
const QString kNsW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kNsR = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kNsWp = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
const QString kNsA = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString kNsPic = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture");
const QString kNsRel = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kNsTipos = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
// Prefix of the relationship types, hence the final slash: the templates put "officeDocument",
// "styles" or "image" right after it.
const QString kTipoRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// One run of text. `tamanho` is in half-points, as w:sz wants it: 24 gives 12 pt, 20 gives 10 pt,
// 18 gives 9 pt. `cor` is six hex digits without "#"; empty leaves the colour of the default
// style.
QString run(const QString& texto, int tamanho, bool negrito, const QString& cor = {}, bool italico = false)
{
    QString props;
    if (negrito)
        props += QStringLiteral("<w:b/>");
    if (italico)
        props += QStringLiteral("<w:i/>");
    if (!cor.isEmpty())
        props += QStringLiteral("<w:color w:val=\"%1\"/>").arg(cor);
    props += QStringLiteral("<w:sz w:val=\"%1\"/>").arg(tamanho);
    // Both values go in with a single arg call, which replaces in one pass, so a "%1" or "%2"
    // typed in a property name stays as text. The preserve attribute keeps spaces at the ends of
    // the text, which a reader may otherwise drop.
    return QStringLiteral("<w:r><w:rPr>%1</w:rPr><w:t xml:space=\"preserve\">%2</w:t></w:r>")
        .arg(props, OdsWriter::xmlText(texto));
}

// `conteudo` is inserted as it comes, so it must already be run XML made by run(), never plain
// text. `depois` is in twentieths of a point: 120 leaves 6 pt below the paragraph.
QString paragrafo(int depois, const QString& alinhamento, const QString& conteudo)
{
    // The number is turned into a QString so that all three values fit one arg call; chained calls
    // would search the content already inserted for further place markers.
    return QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"%1\"/><w:jc w:val=\"%2\"/></w:pPr>%3</w:p>")
        .arg(QString::number(depois), alinhamento, conteudo);
}

// `larguras` sets the number of columns, in twentieths of a point: a shorter row is filled with
// empty cells, and cells beyond the last width are dropped. With `cabecalho`, the first row is
// bold and shaded.
QString tabela(const QList<QStringList>& linhas, const QVector<int>& larguras, bool cabecalho)
{
    QString bordas;
    // The sides are in the order the schema gives for tblBorders. A w:sz of 4 is in eighths of a
    // point, so the lines are half a point thick.
    for (const char* lado : {"top", "left", "bottom", "right", "insideH", "insideV"})
        bordas += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\" w:color=\"BBBBBB\"/>").arg(QLatin1String(lado));
    QString grade;
    for (int w : larguras)
        grade += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(w);
    // A width of 5000 in "pct" is in fiftieths of a percent, so the table takes 100% of the text
    // width. The fixed layout keeps the given columns whatever the length of their text.
    QString t = QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>%1</w:tblBorders>"
                               "<w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>%2</w:tblGrid>")
                    .arg(bordas, grade);
    for (int i = 0; i < linhas.size(); ++i) {
        t += QStringLiteral("<w:tr>");
        for (int j = 0; j < larguras.size(); ++j) {
            const bool titulo = cabecalho && i == 0;
            const QString texto = j < linhas[i].size() ? linhas[i][j] : QString();
            // A cell must hold at least one paragraph, so an empty text still gets one. Its
            // spacing of 0 is written out because the default style would add 80 below each line.
            t += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/>%2</w:tcPr>%3</w:tc>")
                     .arg(QString::number(larguras[j]),
                          titulo ? QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"E9EFEB\"/>")
                                 : QString(),
                          paragrafo(0, QStringLiteral("left"), run(texto, 20, titulo)));
        }
        t += QStringLiteral("</w:tr>");
    }
    return t + QStringLiteral("</w:tbl>");
}

QString paragrafoFigura()
{
    // Size in EMU, 360000 to the centimetre: 16 x 14 cm, inside the 17 cm text width. The
    // proportion is that of the 1600 x 1400 image drawn in exportarDocx; change both together or
    // the figure is stretched.
    const QString cx = QStringLiteral("5760000"), cy = QStringLiteral("5040000");
    // The id rIdFig must match the image relationship written by exportarDocx. The prefixes w, r
    // and wp are declared on the document's root element, while a and pic are declared here.
    return QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"120\" w:after=\"120\"/><w:jc w:val=\"center\"/></w:pPr>"
                          "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
                          "<wp:extent cx=\"%1\" cy=\"%2\"/><wp:docPr id=\"1\" name=\"Figura\"/>"
                          "<a:graphic xmlns:a=\"%3\"><a:graphicData uri=\"%4\"><pic:pic xmlns:pic=\"%4\">"
                          "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"bioma\"/><pic:cNvPicPr/></pic:nvPicPr>"
                          "<pic:blipFill><a:blip r:embed=\"rIdFig\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
                          "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
                          "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
                          "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>")
        .arg(cx, cy, kNsA, kNsPic);
}

QString corpo(const Relatorio& relatorio)
{
    const Resultado& r = relatorio.resultado;
    QString b = paragrafo(120, QStringLiteral("left"), run(QStringLiteral("Bioma do Imóvel"), 24, true));

    // Gives "municipality/state", or the municipality alone when there is no state. A state
    // without a municipality is left out.
    const QString municipio = relatorio.municipio.isEmpty() ? QString()
                              : relatorio.estado.isEmpty()  ? relatorio.municipio
                                                            : relatorio.municipio + QLatin1Char('/') + relatorio.estado;
    const QList<QStringList> candidatos{{QStringLiteral("Imóvel"), relatorio.imovel},
                                        {QStringLiteral("Matrícula"), relatorio.matricula},
                                        {QStringLiteral("Município"), municipio},
                                        {QStringLiteral("Bioma"), textoBloco(r)},
                                        {QStringLiteral("Data"), relatorio.data}};
    QList<QStringList> propriedade;
    // Rows whose value is blank are dropped, and with none left the table is not written at all.
    for (const QStringList& linha : candidatos)
        if (!linha[1].trimmed().isEmpty())
            propriedade.append(linha);
    // The columns add up to 9638, the page width of 11906 less two margins of 1134; those of the
    // table below do too.
    if (!propriedade.isEmpty())
        b += tabela(propriedade, {2600, 7038}, false);

    // This paragraph also keeps the two tables apart: Word joins tables that follow each other
    // directly.
    b += paragrafoFigura();
    b += tabela(linhasQuadro(relatorio), {5638, 2000, 2000}, true);
    for (const QString& aviso : avisosDeDano(r))
        b += paragrafo(80, QStringLiteral("left"), run(aviso, 20, true, QStringLiteral("9A2A00")));
    // In "%2%" the second percent sign is literal and follows the number.
    if (r.temLei)
        b += paragrafo(80, QStringLiteral("left"),
                       run(QStringLiteral("Área de Aplicação da Lei nº 11.428/2006 (Lei da Mata Atlântica): %1 ha (%2%) "
                                          "do imóvel.")
                               .arg(numero(r.leiHa, 4), numero(r.leiPct, 1)),
                           20, false));
    QString nota = relatorio.fonte;
    // A zone of 0 means none, and the sentence is left out. The arg call acts on this literal
    // only, so a percent sign in the source text is untouched.
    if (relatorio.fuso != 0)
        nota += QStringLiteral(" Áreas calculadas em projeção UTM, fuso %1S.").arg(relatorio.fuso);
    b += paragrafo(80, QStringLiteral("both"), run(nota, 18, false, QStringLiteral("444444"), true));
    return b;
}

}  // namespace

// The signature must stay equal to that of Tipo::escrever, since the export menu calls this
// through its table. On failure the menu shows *erro to the user.
bool exportarDocx(const QString& caminho, const Relatorio& original, QString* erro)
{
    const Relatorio relatorio = paraExibir(original);
    // The two Override entries are needed because the xml default would give those parts a generic
    // type. A new kind of part needs its type here, besides its relationship and its zip entry.
    const QString tipos =
        kDeclaracao +
        QStringLiteral("<Types xmlns=\"%1\"><Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                       "<Override PartName=\"/word/document.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                       "<Override PartName=\"/word/styles.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
                       "</Types>")
            .arg(kNsTipos);
    const QString rels = kDeclaracao + QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"rId1\" "
                                                      "Type=\"%2officeDocument\" Target=\"word/document.xml\"/>"
                                                      "</Relationships>")
                                           .arg(kNsRel, kTipoRel);
    // The arg call covers only the opening tag; the body is joined afterwards, so its text is
    // never searched for place markers. The section properties must be the last child of the body:
    // A4, with margins of 2 cm at the sides and 1.8 cm at top and bottom.
    const QString documento = kDeclaracao +
                              QStringLiteral("<w:document xmlns:w=\"%1\" xmlns:r=\"%2\" xmlns:wp=\"%3\"><w:body>")
                                  .arg(kNsW, kNsR, kNsWp) +
                              corpo(relatorio) +
                              QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1021\" "
                                             "w:right=\"1134\" w:bottom=\"1021\" w:left=\"1134\" w:header=\"567\" "
                                             "w:footer=\"567\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>");
    // Targets here are relative to the word/ folder, so media/bioma.png is the entry
    // word/media/bioma.png.
    const QString relsDocumento =
        kDeclaracao + QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"rId1\" Type=\"%2styles\" "
                                     "Target=\"styles.xml\"/><Relationship Id=\"rIdFig\" Type=\"%2image\" "
                                     "Target=\"media/bioma.png\"/></Relationships>")
                          .arg(kNsRel, kTipoRel);
    // What paragraphs and runs do not set comes from here: Arial, the dark grey text, the
    // language, and a line spacing of 259/240, about 1.08 lines.
    const QString estilos =
        kDeclaracao +
        QStringLiteral("<w:styles xmlns:w=\"%1\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Arial\" "
                       "w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:color w:val=\"222222\"/><w:sz w:val=\"20\"/><w:lang "
                       "w:val=\"pt-BR\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"80\" "
                       "w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults><w:style "
                       "w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                       "</w:style></w:styles>")
            .arg(kNsW);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // At 16 cm wide, 1600 pixels give 100 per centimetre, about 254 dpi.
    figura(relatorio, 1600, 1400).save(&buffer, "PNG");

    // These names are fixed by the format or by the targets above. The relationships of
    // document.xml must sit in _rels beside it, under its own name plus ".rels".
    const ZipContents entradas{{QStringLiteral("[Content_Types].xml"), tipos.toUtf8()},
                               {QStringLiteral("_rels/.rels"), rels.toUtf8()},
                               {QStringLiteral("word/document.xml"), documento.toUtf8()},
                               {QStringLiteral("word/_rels/document.xml.rels"), relsDocumento.toUtf8()},
                               {QStringLiteral("word/styles.xml"), estilos.toUtf8()},
                               {QStringLiteral("word/media/bioma.png"), png}};
    return OdsWriter::writeZip(caminho, entradas, erro);
}

}  // namespace Bioma
