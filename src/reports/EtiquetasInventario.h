#pragma once
// "Etiquetas dos bens selecionados" in the context menu of the inventory form's grid: the
// labels of the rows picked there (Ctrl/Shift+click), through the report form's label options.
class QWidget;

// Adds the entry to the form's grid ("gdRec"); nothing when the form has none.
void instalaEtiquetasNoInventario(QWidget *form);
