#pragma once
// The pictures of the navigation and mode buttons, drawn here.
#include <QIcon>

// 32 x 32 picture of a navigation button, by the tag of its form.
QIcon iconeNavegacao(int tag);
// 16 x 16 picture of a mode button: 1 include, 2 alter, 3 delete, 0 confirm.
QIcon iconeModo(int tag);
