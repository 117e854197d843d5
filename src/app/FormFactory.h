#pragma once
// Which work form class each navigation tag opens.
#include <functional>

class WorkForm;

using FormCreator = std::function<WorkForm *()>;

// A new form of the class registered for the tag (not yet created, docked or shown), or
// nullptr when the tag has none: the navigation then stops as for an unknown tag.
WorkForm *criaForm(int tag);
// Puts another class on a tag (tests); an empty creator gives the tag its own class back.
void setFormCreator(int tag, FormCreator creator);
// Drops every replacement made with setFormCreator.
void resetFormCreators();
// Whether criaForm(tag) would make a form.
bool hasFormCreator(int tag);
