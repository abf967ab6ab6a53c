#!/usr/bin/perl
# Doxygen's input filter for the public headers, which keep the plain
# comment style of the code:
# - a comment on the lines above a declaration documents it; when the
#   declarations that follow it without a blank line are overloads of one
#   name, or the comment begins with "Each", it documents each of them;
# - a comment after a member or value on its line documents that member;
# - the comment atop a header documents the file, and the class named like
#   the file when that class has no comment of its own;
# - deleted members are left out: they are no part of the interface.
# Every line stays on its line, so that doxygen's warnings name the
# header's own lines. The comments are plain text: a backslash or an at sign
# in them is no doxygen command.
use strict;
use warnings;

my $path = shift @ARGV;
open(my $in, '<', $path) or die "$path: $!";
my @lines = <$in>;
close $in;
(my $base = $path) =~ s{.*/}{};
$base =~ s{\.h$}{};

my $top = 0;
$top++ while $top < @lines && $lines[$top] =~ m{^\s*//};
my @head = map { my $l = $_; $l =~ s{^\s*// ?}{}; plain($l) } @lines[0 .. $top - 1];

sub is_comment { return $_[0] =~ m{^\s*//}; }
# Comment text, with what doxygen would take for a command made plain.
sub plain {
  my ($text) = @_;
  $text =~ s{([\\@])}{\\$1}g;
  return $text;
}
# A line comment as a documentation comment.
sub doc_line {
  my ($line) = @_;
  $line =~ s{^(\s*)//(.*)$}{$1 . '///' . plain($2)}e;
  return $line;
}
# The name a member declaration that starts at line $i declares, and the
# line after it (a declaration may run over several lines, an inline body
# too), or nothing.
sub member_at {
  my ($i) = @_;
  my $first = $lines[$i];
  return () if $first =~ m#^\s*(?:$|//|\#|\}|public:|private:|protected:|class\b|struct\b|enum\b|template\b)#;
  return () unless $first =~ m{(operator\s*[^\s(]+|~?\w+)\s*\(};
  my $name = $1;
  my ($parens, $braces) = (0, 0);
  for (my $j = $i; $j < @lines && $j < $i + 40; $j++) {
    (my $code = $lines[$j]) =~ s{//.*$}{};
    $parens += () = $code =~ /\(/g;
    $parens -= () = $code =~ /\)/g;
    $braces += () = $code =~ /\{/g;
    $braces -= () = $code =~ /\}/g;
    return ($name, $j + 1) if $parens == 0 && $braces == 0 && $code =~ m#[;\}]\s*$#;
    return () if $j > $i && $code =~ m#^\s*$#;
  }
  return ();
}

my @out;
for (my $i = 0; $i < @lines; $i++) {
  my $line = $lines[$i];
  if ($i < $top) {
    $line = doc_line($line);
    $line = "/** \@file */ $line" if $i == 0;
    push @out, $line;
    next;
  }
  if (is_comment($line) && ($i == 0 || !is_comment($lines[$i - 1]))) {
    # A comment block: see what follows it.
    my $end = $i;
    $end++ while $end < @lines && is_comment($lines[$end]);
    my $run = $end;
    my @names;
    my @starts;
    while ($run < @lines) {
      my ($name, $next) = member_at($run);
      last unless defined $name;
      push @names, $name;
      push @starts, $run;
      $run = $next;
    }
    my %distinct = map { $_ => 1 } @names;
    my $group = @names > 1 && (keys(%distinct) == 1 || $line =~ m{^\s*//\s*Each\b});
    my ($indent) = $line =~ m{^(\s*)};
    my @text;
    for my $j ($i .. $end - 1) {
      push @out, doc_line($lines[$j]);
      (my $t = $lines[$j]) =~ s{^\s*// ?}{};
      chomp $t;
      push @text, plain($t);
    }
    # The comment documents the first declaration; in a group, the others
    # get the same text before them, on their own first line.
    my %starts = map { $_ => 1 } @starts[1 .. $#starts];
    my $doc = join(' ', @text);
    $doc =~ s{\*/}{* /}g;
    for my $j ($end .. $run - 1) {
      my $m = member($lines[$j]);
      $m =~ s{^(\s*)}{$1/** $doc */ } if $group && $starts{$j};
      push @out, $m;
    }
    $i = $run - 1;
    next;
  }
  if ($line =~ m{^(\s*(?:class|struct)\s+(?:\w+_API\s+)?\Q$base\E\b(?!\s*;))}
      && $i > 0 && !is_comment($lines[$i - 1]) && @head) {
    my $text = join(' ', map { my $t = $_; chomp $t; $t } @head);
    $text =~ s{\*/}{* /}g;
    push @out, "/** $text */ " . member($line);
    next;
  }
  push @out, member($line);
}
print @out;

# A line of code: a trailing comment documents its member; a deleted member
# is left out.
sub member {
  my ($line) = @_;
  return "\n" if $line =~ m{=\s*delete\s*;};
  $line =~ s{^(\s*[^/\s].*?[;,])(\s*)//(?!/)\s?(.*)$}{"$1$2///< " . plain($3)}e;
  return $line;
}
