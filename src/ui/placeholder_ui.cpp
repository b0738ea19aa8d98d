// placeholder: the library gains its units as they land
