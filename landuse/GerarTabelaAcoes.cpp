// What the Gerar Tabela window does with the computed table beyond showing it:
// placing the table, exports and templates. The window is wired to these
// handlers already; they act once filled in here.
#include "GerarTabelaDialog.h"

void GerarTabelaDialog::insertIntoDrawing() {}

void GerarTabelaDialog::copyTable() {}

void GerarTabelaDialog::saveWorkbook() {}

void GerarTabelaDialog::saveImage() {}

void GerarTabelaDialog::saveTemplate() {}

void GerarTabelaDialog::importTemplate() {}

void GerarTabelaDialog::sumWorkbooks() {}
