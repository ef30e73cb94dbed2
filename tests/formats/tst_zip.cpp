// ZIP reader and writer against the tools that define the format in practice: Python's
// zipfile and zlib, Info-ZIP zip/unzip/zipinfo and openpyxl workbooks.
#include "ZipRead.h"
#include "formats/Zip.h"
#include "TestTools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using TestTools::runPython;
using TestTools::runTool;

namespace {

// Helpers for the archive-making snippets: zipfile for ordinary archives, a hand-made
// container (data from zlib) for the ones no tool would write, Info-ZIP for its own quirks.
const char* const kPrelude = R"PY(
import base64, io, json, os, struct, subprocess, sys, tempfile, zipfile, zlib
def make(files, method=zipfile.ZIP_STORED, comment=b'', level=None):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', method, compresslevel=level) as z:
        for name, data in files:
            z.writestr(name, data)
        z.comment = comment
    return bytearray(buf.getvalue())
def deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
def entry(name, data, method=8, level=6, flags=0):
    return dict(name=name, data=deflate(data, level) if method == 8 else data, method=method,
                crc=zlib.crc32(data), usize=len(data), flags=flags)
def raw(entries, comment=b''):
    local = bytearray(); central = bytearray()
    for e in entries:
        name = e['name'].encode()
        off = len(local)
        local += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, e['flags'], e['method'], 0, 0x21,
                             e['crc'], len(e['data']), e['usize'], len(name), 0) + name + e['data']
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, e['flags'], e['method'], 0, 0x21,
                               e['crc'], len(e['data']), e['usize'], len(name), 0, 0, 0, 0, 0, off) + name
    return local + central + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries),
                                         len(central), len(local), len(comment)) + comment
def central(b, i=0):
    pos = -1
    for _ in range(i + 1):
        pos = b.index(b'PK\x01\x02', pos + 1)
    return pos
def end(b):
    return b.rindex(b'PK\x05\x06')
def put16(b, off, v): struct.pack_into('<H', b, off, v)
def put32(b, off, v): struct.pack_into('<I', b, off, v)
def get32(b, off): return struct.unpack_from('<I', b, off)[0]
def repeat_central(b, times):
    # The same directory record again and again: many entries over one stretch of data.
    c, e = central(b), end(b)
    b = b[:e] + b[c:e] * (times - 1) + b[e:]
    e = end(b)
    put16(b, e + 8, times); put16(b, e + 10, times); put32(b, e + 12, (e - c))
    return b
def infozip(files, args, stdin=None):
    with tempfile.TemporaryDirectory() as d:
        for name, data in files:
            p = os.path.join(d, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            if not name.endswith('/'):
                open(p, 'wb').write(data)
        r = subprocess.run(['zip', '-q'] + args, cwd=d, input=stdin, stdout=subprocess.PIPE, check=True)
        return bytearray(r.stdout)
def out(b):
    sys.stdout.buffer.write(bytes(b))
)PY";

// zipfile's own reading of an archive: names in directory order and their bytes.
const char* const kZipfileListing = R"PY(
import base64, io, json, sys, zipfile
z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))
)PY";

// Runs the snippet after kPrelude, so it can use make(), raw(), infozip() and the others; its
// out() call sends the archive to standard output. Both results are filled even on failure, and
// `problem` then holds Python's traceback for the caller's message. A failed assert inside a
// snippet also arrives here as false.
bool makeArchive(const QString& script, QByteArray* archive, QByteArray* problem)
{
    const auto run = runPython(QString::fromUtf8(kPrelude) + script);
    *archive = run.out;
    *problem = run.err;
    return run.ok();
}

// Takes rows of name and base64 text, since JSON strings cannot carry arbitrary bytes. Input that
// is not a JSON array gives an empty list, so callers check the script's exit first.
ZipContents contentsFromJson(const QByteArray& json)
{
    ZipContents list;
    const QJsonArray rows = QJsonDocument::fromJson(json).array();
    for (const auto& row : rows) {
        const QJsonArray pair = row.toArray();
        list.append({pair.at(0).toString(), QByteArray::fromBase64(pair.at(1).toString().toLatin1())});
    }
    return list;
}

// A file that cannot be opened reads as empty, the same as an empty file. Callers therefore
// compare with contents that are not empty, or check for emptiness.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// flush() is part of the result because buffered bytes may fail to reach the disk only then. The
// answer also serves writeFailuresKeepThePreviousFile as a test of whether the target can hold a
// file at all.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Gives names and sizes instead of contents, which keeps the message short when a refused archive
// returns megabytes.
QString describe(const ZipContents& list)
{
    QStringList parts;
    for (const auto& e : list)
        parts << QStringLiteral("%1(%2)").arg(e.first).arg(e.second.size());
    return parts.join(QLatin1Char(' '));
}

// Put into the error string before a call that should succeed. Finding it unchanged afterwards
// shows that success leaves the caller's string alone, which an initially empty string could not
// tell apart from clearing it.
const QString kSentinel = QStringLiteral("(sem erro)");

}  // namespace

// Needed for the columns of ZipContents in the writing tests.
Q_DECLARE_METATYPE(ZipContents)

class TestZip : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: X_data fills the table and X then runs once per row. The slots
    // without such a partner run once.
    void readsArchivesOfOtherTools_data();
    void readsArchivesOfOtherTools();
    void nearestEndRecordWins();
    void workbookReadAndWrittenBackOpens();
    void refusesBrokenAndHostileArchives_data();
    void refusesBrokenAndHostileArchives();
    void decodesOnDemand_data();
    void decodesOnDemand();
    void archiveSizeLimit_data();
    void archiveSizeLimit();
    void writtenArchivesPassOtherTools_data();
    void writtenArchivesPassOtherTools();
    void writeFailuresKeepThePreviousFile_data();
    void writeFailuresKeepThePreviousFile();
    void fullDeviceKeepsThePreviousFile();
};

// ---- reading ----

void TestZip::readsArchivesOfOtherTools_data()
{
    // The script is the sole column: what each archive should contain is asked of zipfile when the
    // test runs, not written down here.
    QTest::addColumn<QString>("script");

    // Such an archive is nothing but its 22-byte end record, and must be read as an empty list
    // without an error.
    QTest::newRow("empty archive") << "out(make([]))";
    // Both entries called dup.txt must come back, in order and each with its own data, so the
    // reader may not key entries by name.
    QTest::newRow("stored entries, folder, duplicate and non-ASCII names")
        << "out(make([('Reserva Legal/', b''), ('Reserva Legal/RL.prj', b'PROJCS[\"SIRGAS 2000 / UTM zone 23S\"]'),"
           " ('Área de Preservação/APP ç.dbf', bytes(range(256)) * 40), ('dup.txt', b'1'), ('dup.txt', b'22'),"
           " ('vazio.txt', b'')]))";
    // The longest comment its 16-bit length can express, which puts the end record as far from the
    // end of the file as it can be.
    QTest::newRow("comment of 65535 bytes")
        << "out(make([('perimetro.txt', b'500000.000 7400000.000\\n')], comment=b'#' * 65535))";
    QTest::newRow("Info-ZIP stored, extra fields and a comment")
        << "out(infozip([('shp/APP.shp', b'\\x00\\x00\\x27\\x0a' * 300), ('shp/', b''), ('leia.txt', b'E 500000 N 7400000\\n')],"
           " ['-0', '-r', '-z', '-', 'shp', 'leia.txt'], stdin=b'arquivo de teste\\n.\\n'))";
    // When writing to a pipe, Info-ZIP cannot go back to fill in the local header, so it sets flag
    // bit 3 and puts CRC and sizes after the data. The reader must take them from the central
    // directory. The assert makes sure that the archive really has this form.
    QTest::newRow("Info-ZIP stored into a pipe (data descriptors)")
        << "b = infozip([('a.txt', b'abc' * 1000), ('b.txt', b'xyz')], ['-0', '-', 'a.txt', 'b.txt'])\n"
           "assert struct.unpack_from('<H', b, central(b) + 8)[0] & 8\n"
           "out(b)";

    // Repetitive text that compresses well, beside seeded random bytes that hardly compress, so a
    // deflated stream contains different kinds of block. The fixed seed makes each run produce the
    // same archive.
    const QString text = "t = b''.join(b'%.3f;%.3f;APP\\n' % (500000 + i * 0.37, 7400000 - i * 1.13) for i in range(30000))\n";
    const QString noise = "n = __import__('random').Random(7).randbytes(200000)\n";
    // Level 0 wraps the data in deflate's stored blocks without compressing it; the higher levels
    // use coded blocks.
    for (int level : {0, 1, 6, 9}) {
        QTest::newRow(qPrintable(QStringLiteral("zipfile deflate level %1").arg(level)))
            << text + noise +
                   QStringLiteral("out(make([('pontos.csv', t), ('ruido.bin', n), ('vazio.xml', b''), ('pasta/', b''),"
                                  " ('Área ç.txt', t[:999])], zipfile.ZIP_DEFLATED, level=%1))")
                       .arg(level);
    }
    QTest::newRow("Info-ZIP deflated, extra fields and a comment")
        << text + "out(infozip([('uso/APP.csv', t), ('uso/', b''), ('leia.txt', b'E 500000 N 7400000\\n')],"
                  " ['-9', '-r', '-z', '-', 'uso', 'leia.txt'], stdin=b'arquivo de teste\\n.\\n'))";
    // Bytes 8 and 10 of a directory record are the flags and the method. The assert demands both a
    // data descriptor and method 8, a combination that the stored pipe row above does not reach.
    QTest::newRow("Info-ZIP deflated from a pipe into a pipe")
        << text + "b = infozip([], ['-', '-'], stdin=t)\n"
                  "assert struct.unpack_from('<H', b, central(b) + 8)[0] & 8 and struct.unpack_from('<H', b, central(b) + 10)[0] == 8\n"
                  "out(b)";
    // The CRC-32 takes short entries, whole 8-byte steps and their tails apart.
    QTest::newRow("zipfile entries of every length to 200 and long ones")
        << "r = __import__('random').Random(11)\n"
           "lengths = list(range(201)) + [4096 + k for k in range(-17, 18)] + [(1 << 20) + 15]\n"
           "out(make([('n%d.bin' % n, r.randbytes(n)) for n in lengths] +"
           " [('d%d.txt' % n, b'%.3f ' % (500000 + n) * (n // 11 + 1)) for n in lengths[::7]], zipfile.ZIP_DEFLATED))";
    // A real workbook made by another library, with several XML parts, instead of an archive
    // shaped for the test.
    QTest::newRow("openpyxl workbook")
        << "import openpyxl\n"
           "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Uso do Solo'\n"
           "ws.append(['Vértice', 'E', 'N'])\n"
           "for i in range(2000): ws.append(['V%d' % i, 500000 + i * 0.25, 7400000 - i * 0.75])\n"
           "buf = io.BytesIO(); wb.save(buf); out(buf.getvalue())";
}

void TestZip::readsArchivesOfOtherTools()
{
    QFETCH(QString, script);
    QByteArray archive, problem;
    QVERIFY2(makeArchive(script, &archive, &problem), problem.constData());
    // zipfile reads the very bytes that the reader under test receives, so both answer for the
    // same input.
    const auto oracle = runPython(QString::fromUtf8(kZipfileListing), {}, archive);
    QVERIFY2(oracle.ok(), oracle.err.constData());
    const ZipContents expected = contentsFromJson(oracle.out);

    QString error = kSentinel;
    const ZipContents got = ZipRead::all(archive, &error);
    QCOMPARE(error, kSentinel);
    // Must come before the loop, which indexes both lists by the same number.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].first, expected[i].first);
        // Compared inside QVERIFY2 so that a failure names the entry instead of printing binary
        // data.
        QVERIFY2(got[i].second == expected[i].second, qPrintable(got[i].first));
    }
}

void TestZip::nearestEndRecordWins()
{
    // A second end record in the comment, declaring one entry fewer, is the one taken.
    QByteArray archive, problem;
    // `second` is copied before the first record's comment length is set to 22, its own size. The
    // copy thus keeps a comment length of 0 and ends exactly at the end of the file, a valid end
    // record in its own right. A search from the back meets it first, and its counts at bytes 8
    // and 10 say one entry.
    QVERIFY2(makeArchive("b = make([('a.txt', b'A'), ('b.txt', b'B')])\n"
                         "e = end(b); second = bytearray(b[e:e + 22]); put16(second, 8, 1); put16(second, 10, 1)\n"
                         "put16(b, e + 20, 22); out(b + second)",
                         &archive, &problem),
             problem.constData());
    QString error = kSentinel;
    const ZipContents got = ZipRead::all(archive, &error);
    QCOMPARE(error, kSentinel);
    // With the first end record the result would have been both a.txt and b.txt.
    QCOMPARE(got, (ZipContents{{"a.txt", "A"}}));
}

void TestZip::workbookReadAndWrittenBackOpens()
{
    // The path of a workbook that is read, changed and saved again: openpyxl must still
    // open the stored rewrite and find every value of the deflated original.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString original = dir.filePath("original.xlsx");
    const QString rewritten = dir.filePath("regravado.xlsx");
    const auto made = runPython(QStringLiteral(R"PY(
import openpyxl, sys
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Tabela'
ws.append(['Feição', 'Área (ha)', 'E', 'N'])
for i in range(500):
    ws.append(['Reserva Legal %d' % i, i * 1.2345, 500000 + i * 3.5, 7400000 - i * 2.25])
wb.save(sys.argv[1])
)PY"),
                                {original});
    QVERIFY2(made.ok(), made.err.constData());

    QString error;
    ZipContents parts = ZipRead::all(readAll(original), &error);
    // Later steps search and rewrite these parts, so a failed read has to stop the test here with
    // the reader's message.
    QVERIFY2(!parts.isEmpty(), qPrintable(error));
    // The name openpyxl gives the first sheet's part.
    auto sheet = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.first == "xl/worksheets/sheet1.xml"; });
    QVERIFY(sheet != parts.end());
    // The first data row has i = 0 and so N = 7400000. Finding the digits shows that the part was
    // inflated and not passed on as compressed bytes.
    QVERIFY(sheet->second.contains("7400000"));
    QVERIFY2(OdsWriter::writeZip(rewritten, parts, &error), qPrintable(error));

    // 501 rows are the heading and the 500 records. The cell-by-cell comparison goes through
    // openpyxl, which also has to accept the stored parts as a workbook.
    const auto compared = runPython(QStringLiteral(R"PY(
import openpyxl, sys
a = openpyxl.load_workbook(sys.argv[1]).active
b = openpyxl.load_workbook(sys.argv[2]).active
assert b.title == 'Tabela' and b.max_row == 501
assert [[c.value for c in r] for r in a.iter_rows()] == [[c.value for c in r] for r in b.iter_rows()]
)PY"),
                                    {original, rewritten});
    QVERIFY2(compared.ok(), compared.err.constData());
}

void TestZip::refusesBrokenAndHostileArchives_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    // Shared by the rows in which no end record can be found.
    const QString noDirectory = "arquivo .ods/.zip inválido (sem diretório central)";
    // Stored entries, five-letter names and ten bytes of data make the offsets easy to work out:
    // the first local header takes 30 bytes and its name 5, so the data of a.txt begins at byte
    // 35.
    const QString twoEntries = "b = make([('a.txt', b'conteudo A'), ('b.txt', b'conteudo B')])\n";

    // Signature plus 17 bytes makes 21, one short of the smallest possible end record.
    QTest::newRow("21 bytes") << "out(b'PK\\x05\\x06' + bytes(17))" << noDirectory;
    QTest::newRow("no end record") << twoEntries + "b[end(b)] = 0; out(b)" << noDirectory;
    // 65536 bytes after the end record are one more than a comment can have, so it lies outside
    // the stretch the reader has to search.
    QTest::newRow("end record out of the comment window")
        << twoEntries + "out(b + bytes(65536))" << noDirectory;
    // Byte 16 of the end record holds the directory's offset; len(b) points just behind the last
    // byte.
    QTest::newRow("directory offset past the end")
        << twoEntries + "put32(b, end(b) + 16, len(b)); out(b)" << "diretório central corrompido";
    // Damages the second record, so the first is still read correctly and the whole archive must
    // be refused all the same.
    QTest::newRow("directory signature")
        << twoEntries + "b[central(b, 1)] = 0; out(b)" << "diretório central corrompido";
    // Byte 10 holds the total number of entries. After two records the reader meets the end record
    // where a third should be.
    QTest::newRow("more entries declared than present")
        << twoEntries + "put16(b, end(b) + 10, 3); out(b)" << "diretório central corrompido";
    // Byte 42 of a directory record is the local header's offset. Ten bytes before the end there
    // is no room for its 30 fixed bytes.
    QTest::newRow("local header past the end")
        << twoEntries + "put32(b, central(b, 1) + 42, len(b) - 10); out(b)" << "entrada do zip corrompida: b.txt";
    QTest::newRow("local signature")
        << twoEntries + "b[0] = 0; out(b)" << "entrada do zip corrompida: a.txt";
    // Byte 20 is the compressed size, and 100000 reaches far beyond this small archive.
    QTest::newRow("data past the end")
        << twoEntries + "put32(b, central(b, 1) + 20, 100000); out(b)" << "entrada do zip truncada: b.txt";
    // a.txt is readable, yet the test below demands an empty list: one unsupported entry refuses
    // all of them.
    QTest::newRow("method 12 after a good entry")
        << twoEntries + "put16(b, central(b, 1) + 10, 12); out(b)"
        << "método de compressão não suportado em b.txt";
    // The stream is valid and ends after zero bytes, while the directory promises five. The
    // expected message is the one for failed decompression, not the one for a differing size.
    QTest::newRow("deflated, declared size, stream of nothing")
        << "e = entry('vazio.xml', b''); e['usize'] = 5; out(raw([e]))" << "falha ao descomprimir: vazio.xml";
    // All three directory records lead to the same local entry. Without this refusal a small file
    // could be made to yield its data any number of times.
    QTest::newRow("one directory record repeated over the same data")
        << "out(repeat_central(make([('a.txt', b'x' * 1000)]), 3))" << "entradas do zip sobrepostas: a.txt";
    // The data of a.txt carries a complete local header for b.txt, which starts at byte 35, behind
    // the outer 30-byte header and 5-byte name. The second directory record is pointed there, so
    // signature and name both fit and the overlap itself has to be detected.
    QTest::newRow("second entry pointing into the first one's data")
        << "inner = raw([entry('b.txt', b'B' * 50, method=0)])\n"
           "b = raw([entry('a.txt', bytes(inner[:80]), method=0), entry('b.txt', b'B' * 50, method=0)])\n"
           "put32(b, central(b, 1) + 42, 30 + 5)\n"
           "out(b)"
        << "entradas do zip sobrepostas: b.txt";
    QTest::newRow("encrypted stored entry (Info-ZIP)")
        << "out(infozip([('senha.txt', b'segredo' * 20)], ['-0', '-P', 'abc', '-', 'senha.txt']))"
        << "entrada do zip criptografada: senha.txt";
    // Flips one bit in the first data byte of a.txt. The sizes still agree, so only the checksum
    // can notice.
    QTest::newRow("stored data altered") << twoEntries + "b[30 + 5] ^= 1; out(b)" << "CRC-32 incorreto em a.txt";
    // Byte 24 is the uncompressed size. The data has 10 bytes, and a stored entry declaring 11
    // contradicts itself.
    QTest::newRow("stored, declared size differs")
        << twoEntries + "put32(b, central(b, 0) + 24, 11); out(b)"
        << "tamanho descomprimido diferente do declarado em a.txt";
    // Each line is 23 bytes, so `t` has 115000 bytes. `c` is the position of the second record,
    // whose fields the next rows change.
    const QString deflated = "t = b'500000.000 7400000.000\\n' * 5000\n"
                             "b = make([('a.txt', b'conteudo A'), ('pontos.txt', t)], zipfile.ZIP_DEFLATED)\n"
                             "c = central(b, 1)\n";
    QTest::newRow("deflated CRC altered")
        << deflated + "put32(b, c + 16, get32(b, c + 16) ^ 1); out(b)" << "CRC-32 incorreto em pontos.txt";
    // One byte too many and, in the next row, one too few: the declared size has to match the
    // decoded length exactly, in both directions.
    QTest::newRow("deflated, declared one byte more")
        << deflated + "put32(b, c + 24, len(t) + 1); out(b)" << "tamanho descomprimido diferente do declarado em pontos.txt";
    QTest::newRow("deflated, declared one byte less")
        << deflated + "put32(b, c + 24, len(t) - 1); out(b)" << "tamanho descomprimido diferente do declarado em pontos.txt";
    // Halving the compressed size hides the rest of the stream from the decoder, which then never
    // sees its end.
    QTest::newRow("deflated stream cut short")
        << deflated + "put32(b, c + 20, get32(b, c + 20) // 2); out(b)" << "falha ao descomprimir: pontos.txt";
    // Info-ZIP encrypts every entry given with -P, so the first one, a.txt, is named in the
    // message.
    QTest::newRow("encrypted deflated entry (Info-ZIP)")
        << "out(infozip([('a.txt', b'A'), ('senha.txt', b'segredo' * 20)], ['-P', 'abc', '-', 'a.txt', 'senha.txt']))"
        << "entrada do zip criptografada: a.txt";
    // The stream holds a single byte, so the refusal must come from the declared size, before
    // anything is decoded.
    QTest::newRow("deflated entry over 256 MiB")
        << "e = entry('grande.bin', b'x'); e['usize'] = 256 * 1024 * 1024 + 1; out(raw([e]))"
        << "entrada do zip grande demais: grande.bin";
    // Each entry is exactly at the limit for one entry, and five of them make 1.25 GiB. Runs of
    // zeros deflate about a thousandfold, so the archive itself stays small.
    QTest::newRow("five deflated entries of 256 MiB")
        << "z = bytes(256 * 1024 * 1024); d = deflate(z, 9); c = zlib.crc32(z)\n"
           "out(raw([dict(name='bomba%d.bin' % i, data=d, method=8, crc=c, usize=len(z), flags=0) for i in range(5)]))"
        << "conteúdo do zip grande demais (mais de 1 GiB descomprimido)";
    // No entry is large here, but 1100 MiB together exceed 1024 MiB, so the total has to be kept
    // across entries.
    QTest::newRow("1100 deflated entries of 1 MiB")
        << "z = bytes(1024 * 1024); d = deflate(z, 9); c = zlib.crc32(z)\n"
           "out(raw([dict(name='p%d.bin' % i, data=d, method=8, crc=c, usize=len(z), flags=0) for i in range(1100)]))"
        << "conteúdo do zip grande demais (mais de 1 GiB descomprimido)";
}

void TestZip::refusesBrokenAndHostileArchives()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QByteArray archive, problem;
    QVERIFY2(makeArchive(script, &archive, &problem), problem.constData());
    QString error;
    const ZipContents got = ZipRead::all(archive, &error);
    // A refusal returns nothing at all, not the entries decoded before the fault; describe() shows
    // what slipped through.
    QVERIFY2(got.isEmpty(), qPrintable(describe(got)));
    QCOMPARE(error, expected);
    // The error pointer is optional, and a refusal must not write through a null one.
    QVERIFY(ZipRead::all(archive, nullptr).isEmpty());
}

void TestZip::decodesOnDemand_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");  // the entry's text, or the error

    const QString twoEntries = "b = make([('a.txt', b'conteudo A'), ('b.txt', b'conteudo B')])\n";
    QTest::newRow("the asked entry") << twoEntries + "out(b)" << "b.txt" << "conteudo B";
    QTest::newRow("no such entry") << twoEntries + "out(b)" << "c.txt" << "";
    // ZipRead::all() refuses this archive because of a.txt; asking for b.txt alone must work,
    // since checksums are compared when an entry is decoded.
    QTest::newRow("another entry's data altered") << twoEntries + "b[30 + 5] ^= 1; out(b)" << "b.txt" << "conteudo B";
    QTest::newRow("the asked entry's data altered") << twoEntries + "b[30 + 5] ^= 1; out(b)" << "a.txt"
                                                    << "CRC-32 incorreto em a.txt";
    // Flag bit 0 marks an entry as encrypted. That matters when it is asked for, not when the
    // archive is opened.
    QTest::newRow("another entry encrypted")
        << "out(raw([entry('senha.txt', b'x' * 40, method=0, flags=1), entry('a.txt', b'A' * 30, method=0)]))"
        << "a.txt" << QString(30, 'A');
    // Decoding everything would pass the 1 GiB total, but the total does not count against an
    // entry that is asked for by itself.
    QTest::newRow("bombs beside the asked entry")
        << "z = bytes(256 * 1024 * 1024); d = deflate(z, 9); c = zlib.crc32(z)\n"
           "out(raw([dict(name='bomba%d.bin' % i, data=d, method=8, crc=c, usize=len(z), flags=0) for i in range(5)]"
           " + [entry('a.txt', b'pequeno')]))"
        << "a.txt" << "pequeno";
    // The name asked for is not even in the archive: the overlap is reported by the constructor,
    // before any lookup.
    QTest::newRow("overlapping records still refused")
        << "out(repeat_central(make([('a.txt', b'x' * 1000)]), 3))" << "b.txt" << "entradas do zip sobrepostas: a.txt";
}

// One entry of an archive through the on-demand reader: the asked entry alone is decoded, so a
// fault or a bomb elsewhere costs nothing, while a fault of the archive's layout is found on opening.
void TestZip::decodesOnDemand()
{
    QFETCH(QString, script);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QByteArray archive, problem;
    QVERIFY2(makeArchive(script, &archive, &problem), problem.constData());
    OdsWriter::ZipArchive zip(archive);
    // An archive with a faulty layout offers no entries, so nothing can be decoded from it by
    // mistake.
    if (!zip.error().isEmpty()) {
        QVERIFY(zip.entries().isEmpty());
        QCOMPARE(zip.error(), expected);
        return;
    }
    const int index = zip.indexOf(name);
    // In this table an empty expectation stands for a name that must not be found.
    if (expected.isEmpty()) {
        QCOMPARE(index, -1);
        return;
    }
    QVERIFY(index >= 0);
    QString error = kSentinel;
    const QByteArray got = zip.decode(index, &error);
    // A changed sentinel means that decoding failed. Both branches compare with the same column,
    // so an unexpected error, or a success where an error was due, fails the test.
    if (error != kSentinel) {
        QVERIFY(got.isEmpty());
        QCOMPARE(error, expected);
    } else {
        QCOMPARE(QString::fromUtf8(got), expected);
    }
}

void TestZip::archiveSizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("expected");
    // Converting to qint64 before the shift matters, as 1 << 31 does not fit in an int. The second
    // row, 2147483647 bytes, is the largest size accepted.
    QTest::newRow("2 GiB") << (qint64(1) << 31) << "arquivo .ods/.zip grande demais (2 GiB ou mais)";
    QTest::newRow("2 GiB less one byte") << (qint64(1) << 31) - 1 << kSentinel;
}

void TestZip::archiveSizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(QString, expected);
    // Left uninitialised so that only the pages of the end record are ever touched.
    QByteArray archive(size, Qt::Uninitialized);
    // Signature and 18 zero bytes form a complete end record of 22 bytes: no entries, no comment.
    // The length 4 is given explicitly so that just the signature is taken.
    const QByteArray endRecord = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    memcpy(archive.data() + size - endRecord.size(), endRecord.constData(), endRecord.size());
    QString error = kSentinel;
    // The list is empty in both rows, once by refusal and once because the archive has no entries;
    // the error text tells the two apart.
    QVERIFY(ZipRead::all(archive, &error).isEmpty());
    QCOMPARE(error, expected);
}

// ---- writing ----

void TestZip::writtenArchivesPassOtherTools_data()
{
    QTest::addColumn<ZipContents>("entries");
    QTest::addColumn<QStringList>("order");

    // 16384 bytes in which each byte value occurs 64 times, zero and line ends included, to show
    // that nothing is treated as text.
    QByteArray allBytes;
    for (int i = 0; i < 256 * 64; ++i)
        allBytes.append(char(i));
    QByteArray coordinates;
    for (int i = 0; i < 20000; ++i)
        coordinates += QByteArray::number(500000.0 + i * 0.125, 'f', 3) + ' ' + QByteArray::number(7400000.0 - i * 0.5, 'f', 3) + '\n';

    // The CRC-32 each entry carries, over the lengths its blocks and tails take apart.
    QByteArray noise;
    // A small generator with a fixed start, so failures repeat. The arithmetic is unsigned and
    // wraps by design, and the top byte is used because the low bits of such a generator follow
    // short cycles.
    for (quint32 seed = 1; noise.size() < 70000;) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 24));
    }
    ZipContents lengths;
    QStringList lengthOrder;
    QList<int> sizes;
    for (int n = 0; n <= 200; ++n)
        sizes << n;
    // Lengths around 4096: 17 and 1 below it, the value itself, then 1, 15, 16 and 17 above. The
    // last takes all of the noise.
    sizes << 4079 << 4095 << 4096 << 4097 << 4111 << 4112 << 4113 << 70000;
    for (int n : sizes) {
        // Takes the last n bytes, so the start moves with the length and the entries do not all
        // begin alike. For n = 0 the position equals the size and the piece is empty.
        lengths.append({QStringLiteral("n%1.bin").arg(n), noise.mid(70000 - n)});
        lengthOrder << lengths.last().first;
    }

    QTest::newRow("empty list") << ZipContents{} << QStringList{};
    QTest::newRow("entries of every length to 200 and long ones") << lengths << lengthOrder;
    // OpenDocument wants the mimetype entry first in the package, so the writer moves it to the
    // front and keeps the others in their order.
    QTest::newRow("workbook parts with mimetype in the middle")
        << ZipContents{{"[Content_Types].xml", "<Types/>"}, {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                       {"xl/worksheets/sheet1.xml", "<worksheet/>"}}
        << QStringList{"mimetype", "[Content_Types].xml", "xl/worksheets/sheet1.xml"};
    // The match is exact: MimeType is an ordinary entry and keeps its place behind a.xml.
    QTest::newRow("mimetype in other capitals stays")
        << ZipContents{{"a.xml", "<a/>"}, {"MimeType", "x"}, {"mimetype", "y"}}
        << QStringList{"mimetype", "a.xml", "MimeType"};
    // Nothing is merged or sorted: the two entries named coordenadas.txt are both written, in the
    // given order.
    QTest::newRow("shapefile set, folder, non-ASCII and duplicate names")
        << ZipContents{{"Área Consolidada/", {}},
                       {"Área Consolidada/Reserva Legal ç.shp", allBytes},
                       {"Área Consolidada/Reserva Legal ç.prj", "PROJCS[\"SIRGAS 2000 / UTM zone 23S\"]"},
                       {"coordenadas.txt", coordinates},
                       {"coordenadas.txt", "E N\n"},
                       {"vazio.dbf", {}}}
        << QStringList{"Área Consolidada/", "Área Consolidada/Reserva Legal ç.shp", "Área Consolidada/Reserva Legal ç.prj",
                       "coordenadas.txt", "coordenadas.txt", "vazio.dbf"};
}

void TestZip::writtenArchivesPassOtherTools()
{
    QFETCH(ZipContents, entries);
    QFETCH(QStringList, order);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("saida.zip");
    // The target exists beforehand, so each row also checks that a longer or shorter old file is
    // replaced completely.
    QVERIFY(writeFile(path, "arquivo anterior, substituído"));
    QString error = kSentinel;
    QVERIFY(OdsWriter::writeZip(path, entries, &error));
    QCOMPARE(error, kSentinel);

    ZipContents expected;
    // Marks entries already used, so the second coordenadas.txt in `order` picks the second entry
    // and not the first one again.
    QList<bool> taken(entries.size(), false);
    for (const QString& name : order) {
        for (int i = 0; i < entries.size(); ++i) {
            if (!taken[i] && entries[i].first == name) {
                taken[i] = true;
                expected.append(entries[i]);
                break;
            }
        }
    }
    // Guards the table itself: a name missing from `order` would otherwise drop an entry from the
    // comparison.
    QCOMPARE(expected.size(), entries.size());

    // Sampled after the archive has been written but before the slower external tools start, so
    // their running time does not count towards the tolerance below.
    const QDateTime before = QDateTime::currentDateTime();
    const auto oracle = runPython(QStringLiteral(R"PY(
import base64, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode(), i.flag_bits, i.compress_type, list(i.date_time)]
                  for i in z.infolist()]))
)PY"),
                                  {path});
    QVERIFY2(oracle.ok(), oracle.err.constData());
    const QJsonArray rows = QJsonDocument::fromJson(oracle.out).array();
    QCOMPARE(rows.size(), expected.size());
    QJsonArray stamp;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonArray row = rows[i].toArray();
        QCOMPARE(row[0].toString(), expected[i].first);
        QVERIFY(QByteArray::fromBase64(row[1].toString().toLatin1()) == expected[i].second);
        const QString& name = expected[i].first;
        const bool nonAscii = std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > 0x7F; });
        // Flag 0x800 declares the name to be UTF-8. It must be set for names beyond ASCII, and
        // plain names must carry no flags at all.
        QCOMPARE(row[2].toInt(), nonAscii ? 0x800 : 0);
        QCOMPARE(row[3].toInt(), 0);
        // The first entry's stamp becomes the reference; the rest must equal it, so the clock is
        // in effect read once per archive.
        if (i == 0)
            stamp = row[4].toArray();
        QCOMPARE(row[4].toArray(), stamp);
    }
    // An archive without entries has no stamp to check.
    if (!stamp.isEmpty()) {
        const QDateTime written(QDate(stamp[0].toInt(), stamp[1].toInt(), stamp[2].toInt()),
                                QTime(stamp[3].toInt(), stamp[4].toInt(), stamp[5].toInt()));
        // Two minutes leave room for a slow machine and for the two-second steps of ZIP times, yet
        // a wrong time zone would be far outside.
        QVERIFY2(qAbs(written.secsTo(before)) <= 120, qPrintable(written.toString(Qt::ISODate)));
    }

    const auto zipTest = runTool(TestTools::python(), {"-m", "zipfile", "-t", path});
    QVERIFY2(zipTest.ok(), zipTest.err.constData());
    if (!expected.isEmpty()) {  // unzip and zipinfo call an archive without entries an error
        const auto unzipTest = runTool("unzip", {"-t", path});
        QVERIFY2(unzipTest.ok(), unzipTest.out.constData());
        const auto info = runTool("zipinfo", {path});
        QVERIFY2(info.ok(), info.err.constData());
        // zipinfo prints "stor" as the method on each entry's line, so the count confirms through
        // a second tool that every entry is stored.
        QCOMPARE(QString::fromUtf8(info.out).count(QRegularExpression(QStringLiteral(" stor "))), expected.size());
    }

    error = kSentinel;
    // Compared with `expected` and not with `entries`, because the writer may have moved mimetype.
    QCOMPARE(ZipRead::all(readAll(path), &error), expected);
    QCOMPARE(error, kSentinel);
}

void TestZip::writeFailuresKeepThePreviousFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<ZipContents>("entries");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("systemText");  // the expected text is followed by the system's own words

    // The end record counts entries in 16 bits, so 65535 is the most it can express and this list
    // has one more.
    ZipContents many;
    for (int i = 0; i < 65536; ++i)
        many.append({QStringLiteral("p%1.txt").arg(i), {}});
    // Name lengths are 16-bit as well; 65536 would wrap to 0 if it were written.
    const QString longName = QString(65536, QLatin1Char('n'));

    QTest::newRow("folder that does not exist")
        << "falta/saida.zip" << ZipContents{{"a.txt", "A"}} << "Não foi possível criar o arquivo: " << true;
    QTest::newRow("path is a folder") << "pasta" << ZipContents{{"a.txt", "A"}} << "Não foi possível criar o arquivo: "
                                      << true;
    QTest::newRow("65536 entries") << "saida.zip" << many << "Entradas demais para um arquivo ZIP (máximo 65535)."
                                   << false;
    QTest::newRow("name of 65536 bytes") << "saida.zip" << ZipContents{{longName, "A"}}
                                         << "Nome de entrada longo demais para um arquivo ZIP: " + longName << false;
}

void TestZip::writeFailuresKeepThePreviousFile()
{
    QFETCH(QString, target);
    QFETCH(ZipContents, entries);
    QFETCH(QString, expected);
    QFETCH(bool, systemText);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Provides the target of the "path is a folder" row.
    QVERIFY(QDir(dir.path()).mkdir("pasta"));
    const QString path = dir.filePath(target);
    const QByteArray previous = "arquivo anterior";
    // False for the missing folder and for the path that is a folder, since no file can be put
    // there. The two rows aiming at saida.zip thus check that the old file survives, the others
    // that no file appears.
    const bool hadPrevious = writeFile(path, previous);

    QString error;
    QVERIFY(!OdsWriter::writeZip(path, entries, &error));
    // The system's words vary with platform and language, so for these rows the test asks just for
    // the fixed beginning and something after it.
    if (systemText)
        QVERIFY2(error.startsWith(expected) && error.size() > expected.size(), qPrintable(error));
    else
        QCOMPARE(error, expected);
    if (hadPrevious)
        QCOMPARE(readAll(path), previous);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // The folder "pasta" does not show up, as only files are listed.
    QCOMPARE(left, hadPrevious ? QStringList{QFileInfo(path).fileName()} : QStringList{});
    QVERIFY(!OdsWriter::writeZip(path, entries, nullptr));
}

void TestZip::fullDeviceKeepsThePreviousFile()
{
    // A tiny tmpfs fills up while the archive is written; buffered writes fail only at the
    // final flush, which is the case a plain truncate-and-write reports as success.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mountPoint = dir.filePath("cheio");
    QVERIFY(QDir().mkpath(mountPoint));
    const auto mount = runTool("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint});
    // Mounting needs rights that an ordinary run lacks, so the test is skipped there and not
    // failed.
    if (!mount.ok())
        QSKIP("no tiny tmpfs can be mounted here (needs root)");
    // Declared after `dir` and therefore destroyed before it: the tmpfs is unmounted first, and
    // the temporary folder can then be removed. It works on early returns from a failed check too.
    struct Unmount {
        QString point;
        ~Unmount() { runTool("umount", {point}); }
    } unmount{mountPoint};

    const QString path = mountPoint + "/uso.zip";
    // Small enough for the 64 KiB device, this first archive is the previous file that must
    // survive.
    const ZipContents small{{"a.txt", "500000.000 7400000.000"}};
    QString error;
    QVERIFY2(OdsWriter::writeZip(path, small, &error), qPrintable(error));
    const QByteArray previous = readAll(path);
    QVERIFY(!previous.isEmpty());

    // Entries are stored uncompressed, so 200 KiB of a single letter still needs 200 KiB and
    // cannot fit.
    QByteArray big(200 * 1024, 'x');
    error.clear();
    QVERIFY(!OdsWriter::writeZip(path, {{"grande.bin", big}}, &error));
    QCOMPARE(error, "Falha ao gravar o conteúdo do arquivo: " + QDir::toNativeSeparators(path) + " — sem espaço em disco.");
    QCOMPARE(readAll(path), previous);
    // Hidden files are included, because an abandoned temporary file would also go on filling the
    // device.
    QCOMPARE(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden), QStringList{"uso.zip"});
}

QTEST_GUILESS_MAIN(TestZip)
#include "tst_zip.moc"
