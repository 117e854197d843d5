#pragma once
// Where the user left the windows: the main window's size and place, and each form's
// column widths and order, kept in .\janelas.ini beside config.ini.
class QWidget;
class WorkForm;

// Restores the main window's geometry; false when nothing usable was kept.
bool restauraJanela(QWidget *w);
void guardaJanela(QWidget *w);
// The header state of every table or tree under the form, by form tag and view name.
void restauraColunas(WorkForm *f);
void guardaColunas(WorkForm *f);
