# Sourced by the speech test scripts.
# Word errors of the second text against the first, ignoring case and punctuation
# ("ill-disposed" is two words, "Mr." is "mister").
word_errors() {
  awk -v a="$1" -v b="$2" 'function norm(s) {
      s = tolower(s); gsub(/[^a-z0-9\047]/, " ", s); s = " " s " "
      gsub(/ mr /, " mister ", s); return s
    }
    BEGIN {
    n = split(norm(a), x, " "); m = split(norm(b), y, " ")
    for (j = 0; j <= m; j++) d[0, j] = j
    for (i = 1; i <= n; i++) {
      d[i, 0] = i
      for (j = 1; j <= m; j++) {
        c = d[i - 1, j - 1] + (x[i] != y[j])
        if (d[i - 1, j] + 1 < c) c = d[i - 1, j] + 1
        if (d[i, j - 1] + 1 < c) c = d[i, j - 1] + 1
        d[i, j] = c
      }
    }
    print d[n, m]
  }'
}
