// The folder no layer names.
