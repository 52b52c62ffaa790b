#pragma once

// The closing text screen: the credits box and the closing line, ending in
// light grey with the cursor at column 1 of row 10.
void ShowCredits();
