#include "core/csv/csv_file_picker.h"
