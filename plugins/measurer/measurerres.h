// The ruler's texts.
#pragma once

#define IDS_MEASURER_NAME 101
#define IDS_MEASURER_TOOLTIP 102
