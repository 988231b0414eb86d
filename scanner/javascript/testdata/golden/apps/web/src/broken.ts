export const broken = "ÿþ";
