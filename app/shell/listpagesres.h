// Ids of the bare list page (template 170) the route, graph, statistics and device pages stand
// on, read by listpages.rc and the pages. Plain defines: the resource compiler reads this too.
#pragma once

#define IDD_LISTPAGE 170
#define IDC_PAGE_GROUP 1016
#define IDC_PAGE_TITLE 1017  // the selected row's title, bold
#define IDC_PAGE_HELP 1018   // the selected row's help text
